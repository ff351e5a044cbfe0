// The loop every cell-by-cell writer shares: it walks header lines, title
// rows, records and detail levels of one export and turns them into calls of
// the virtual hooks; a writer overrides only the hooks its format needs.
#pragma once

#include "export/ExportDS.h"
#include "platform/sys/TextEncoding.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <utility>
#include <vector>
#include <string>

namespace tavix::exporter {

// A buffered output file of our own: whole buffers go to the system, and the
// data is synced to disk once, when the file is closed.
class TKVEOutputStream {
public:
    // Creates (replacing) the file, or opens it at its end with append.
    TKVEOutputStream(const std::string& fileName, bool append);
    ~TKVEOutputStream();
    TKVEOutputStream(const TKVEOutputStream&) = delete;
    TKVEOutputStream& operator=(const TKVEOutputStream&) = delete;
    void Write(const char* data, std::size_t size)
    {
        // Most writes are one cell's few bytes: copied here without a call
        // into the class.
        if (size <= kBufferSize - used_) {
            std::memcpy(buffer_.get() + used_, data, size);
            used_ += size;
            return;
        }
        WriteThrough(data, size);
    }
    void Write(const std::string& text) { Write(text.data(), text.size()); }
    // Room for the next size bytes, taken at once, for a writer that lays
    // them out in place; nullptr, taking nothing, when the buffer lacks it.
    char* Take(std::size_t size)
    {
        if (size > kBufferSize - used_)
            return nullptr;
        char* room = buffer_.get() + used_;
        used_ += size;
        return room;
    }
    // Hands the buffer to the system without waiting for the disk.
    void Flush();
    // Flushes, syncs and closes; raises when any of it fails.
    void Close();
    // Bytes written since the file was opened (appended files count from 0).
    std::uint64_t Position() const { return flushed_ + used_; }
    // Replaces bytes written earlier, for counts a writer can only know at the
    // end; not for files opened to append.
    void WriteAt(std::uint64_t position, const std::string& bytes);

private:
    static constexpr std::size_t kBufferSize = 64 * 1024;
    // Flushes and then takes bytes that do not fit in what is left.
    void WriteThrough(const char* data, std::size_t size);
    // Hands the bytes to the system, all of them.
    void WriteAll(const char* data, std::size_t size);

    int fd_ = -1;
    bool append_ = false;
    std::uint64_t flushed_ = 0;
    // Where the bytes not yet handed to the disk start: see Flush.
    std::uint64_t writebackFrom_ = 0;
    std::string fileName_;
    std::unique_ptr<char[]> buffer_;
    std::size_t used_ = 0;
};

class TKVExportToCellFile : public TKVExportBaseComponent {
    Q_OBJECT
public:
    using TKVExportBaseComponent::TKVExportBaseComponent;

    // The loop. Without a stream it writes the component's own files; with one
    // it runs the whole pipeline around itself and writes into that stream.
    void ExportToStream(TKVEOutputStream* stream);

protected:
    // A date, time or date-time field's text in the export's own formats
    // (a date-time without a time part as a date); other fields keep theirs.
    void FormatDateText(tavix::db::TField* field, std::string& text) const;
    virtual bool SupportsMerge() { return false; }
    virtual bool SupportsTitle() { return true; }
    // Writers that give every character its own form (markup references,
    // RTF's Unicode words, embedded fonts, base64) never refuse one.
    virtual bool WritesEveryCharacter() const { return OutputCodePage() == tavix::sys::kUtf8CodePage; }
    // Raises, before any file is made, for the first header line, title or
    // record text that the output code page cannot hold, naming the
    // character, the record and the field and what would hold it.
    void CheckTextsFit(TKVECustomDataEngine& source);
    // Looks over the records before any file is made, for what a writer must
    // know in advance (the widths its values need) or must refuse while
    // nothing is written yet (a value or a row count its format cannot hold).
    // The source may be left anywhere; the loop starts again from the first.
    virtual void ReadAhead(TKVECustomDataEngine& source) { (void)source; }
    // The lines one file of the run takes (header, titles, records, footer)
    // with the records the source counts.
    int LinesPerFile() const;
    // Raises the message when the lines a file takes exceed the format's
    // limit: said before a file exists, as the source's count tells it.
    void RefuseLinesPast(int limit, const std::string& message) const;
    // Walks the source's data rows from the first and calls visit with the
    // record's number (from 1), the column's index and its field, for every
    // visible field column whose value is not NULL: the read-ahead passes
    // made before a file is written. The source is left past its last row.
    void ForEachFieldValue(TKVECustomDataEngine& source,
                           const std::function<void(int recNo, int column, tavix::db::TField& field)>& visit);
    virtual void CreateFileStream(const std::string& fileName);
    virtual void WriteHeader();
    virtual void WriteFooter();
    virtual void WriteString(const std::string& text);
    virtual void WriteFileBegin();
    virtual void WriteFileEnd() {}
    virtual void WriteDimension(int rowCount, int colCount);
    virtual void WriteColumnWidth(int col, int width);
    virtual void WriteDataBegin();
    virtual void WriteDataEnd();
    virtual void WriteRowBegin() {}
    virtual void WriteRowEnd();
    // Writers call it first for every cell; here in the class so that the
    // call costs nothing.
    virtual void WriteCell(tavix::db::TField*, TCellType, int, int col, const std::string&, TAlignment,
                           const TFont*, TColor)
    {
        Statistic.CurrentColumn = col;
    }
    virtual void WriteMergedCell(TCellType cellType, int row, int col, int span, const std::string& text,
                                 TAlignment alignment, const TFont* font, TColor color);
    virtual void OpenFile(const std::string& fileName, int number);
    virtual void CloseFile();

    void ExportRecords() override;
    void CreateDataEngine() override;
    void FreeDataEngine() override;

    void WriteTitles(TKVECustomDataEngine& source, TKVEColumns& columns, TKVEColumnBands* bands);
    void WriteRecord(TKVECustomDataEngine& source, TKVEColumns& columns, int& line, int recNo, bool withLevels);
    // The number of the record being written, counted from 1 in the run.
    int RecordsWritten() const { return recordsWritten_; }

    TKVEOutputStream* OutputStream = nullptr;
    bool OwnsStream = false;
    bool InTable = false;
    int LoopRecordCount = 0;
    int TitleRowCount = 0;
    int RowsSinceFlush = 0;

private:
    // The current cell, handed to OnGetCellParams by reference.
    void CellParams(tavix::db::TField* field)
    {
        if (OnGetCellParams)
            OnGetCellParams(*this, field, text_, *font_, alignment_, color_, cellType_);
    }
    // Undoes what a cancelled or failed run wrote: a file it made is removed
    // (or, for a cancelled run with KeepCanceledFiles, renamed to say it is
    // incomplete), a file it appended to goes back to its size before the
    // run. A partial file that ends like a complete one would be taken for
    // the whole export; a failed one holds nothing the user asked to keep.
    void DropPartialFiles(bool failed);
    std::unique_ptr<TKVEOutputStream> ownedStream_;
    // The files this run opened, each with its size before (-1: made by the run).
    std::vector<std::pair<std::string, std::intmax_t>> written_;
    std::unique_ptr<TFont> font_;
    std::string text_;
    TAlignment alignment_ = TAlignment::taLeftJustify;
    TColor color_ = tavix::ui::clWhite;
    TCellType cellType_ = TCellType::ctString;
    int recordsWritten_ = 0;
};

} // namespace tavix::exporter
