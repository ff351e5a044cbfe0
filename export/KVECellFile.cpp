// The cell-file loop and its buffered output file.

#include "export/KVECellFile.h"

#include "export/KVEUtils.h"
#include "platform/db/Field.h"
#include "platform/sys/FormatDateTime.h"
#include "platform/sys/FileNames.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <optional>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace tavix::exporter {

namespace {
// Drives an export from the record source to the cell hooks that each format overrides, and
// buffers the bytes of the output file. ExportToStream runs the loop: OpenFile starts a file with
// header and titles, WriteRecord turns a record into WriteCell calls, and CloseFile writes the
// ends. The members text_, font_, color_, alignment_ and cellType_ are shared by all cells: they
// are refilled for a cell, offered to CellParams and then written. The files begun are listed in
// written_, so that a failed or canceled run can undo them.
constexpr int kLinesPerFlush = 1024;

// The targets whose wizard offers a layout; every other format has one
// form, columnar, and a layout chosen for another target would break it.
bool HasLayouts(TTableTypeExport target)
{
    using T = TTableTypeExport;
    switch (target) {
    case T::teText: case T::teClipboard: case T::teHTML: case T::teXLS: case T::teWKS: case T::teQuattro:
    case T::teRTF: case T::teExcel: case T::teWord: case T::tePDF:
        return true;
    default:
        return false;
    }
}

// Reads errno, so it has to be called straight after the failed system call, before another call
// can change it.
[[noreturn]] void RaiseFileError(const std::string& what, const std::string& fileName)
{
    throw tavix::sys::Exception(what + " \"" + fileName + "\": " + std::strerror(errno));
}
} // namespace

// The buffer is allocated before the file is opened, so a failed allocation leaves no descriptor
// open. Without append an existing file is emptied at once.
TKVEOutputStream::TKVEOutputStream(const std::string& fileName, bool append)
    : append_(append), fileName_(fileName), buffer_(std::make_unique<char[]>(kBufferSize))
{
    fd_ = ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0666);
    if (fd_ < 0)
        RaiseFileError("Cannot create file", fileName);
}

// Closes without flushing: bytes still in the buffer are lost unless Close was called before. The
// error path of the export drops its stream this way.
TKVEOutputStream::~TKVEOutputStream()
{
    if (fd_ >= 0)
        ::close(fd_);
}

// Empties the buffer first, so the bytes stay in order. A piece larger than the buffer then goes
// directly to the file, and one that fits, even exactly, becomes the start of the new buffer.
void TKVEOutputStream::WriteThrough(const char* data, std::size_t size)
{
    Flush();
    if (size > kBufferSize) {
        WriteAll(data, size);
        // For a file written from its start, flushed_ is the file position at which the buffer
        // begins. WriteAt calculates with it, so bytes that bypass the buffer have to be counted
        // too.
        flushed_ += size;
        return;
    }
    std::memcpy(buffer_.get(), data, size);
    used_ = size;
}

// A write may take only part of the bytes. If 6 of 10 are taken, the next round starts at offset 6
// with 4 left. A call interrupted by a signal is repeated.
void TKVEOutputStream::WriteAll(const char* data, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = ::write(fd_, data + done, size - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            RaiseFileError("Cannot write file", fileName_);
        }
        done += std::size_t(n);
    }
}

void TKVEOutputStream::Flush()
{
    // The counters move only after the write has succeeded; if it throws, the bytes still count as
    // buffered.
    WriteAll(buffer_.get(), used_);
    flushed_ += used_;
    used_ = 0;
    // The close syncs the file and waits for the disk. The disk is asked
    // to start on the bytes as they accumulate, without waiting, so that
    // the sync has only the last of them to wait for instead of the whole
    // file at once. Whether the disk took them is the sync's to report.
    constexpr std::uint64_t kWritebackStretch = 4u << 20;
    // The stretch is 4 shifted left by 20 bits, 4194304 bytes. Appended files are left out,
    // because the constructor does not set flushed_ from the size of the existing file, so the
    // count is no position in it.
    if (!append_ && flushed_ - writebackFrom_ >= kWritebackStretch) {
        ::sync_file_range(fd_, off_t(writebackFrom_), off_t(flushed_ - writebackFrom_), SYNC_FILE_RANGE_WRITE);
        writebackFrom_ = flushed_;
    }
}

// Replaces bytes that were already written, such as a count known only at the end, and never
// lengthens the file. Append mode is refused because the positions here do not count the older
// content.
void TKVEOutputStream::WriteAt(std::uint64_t position, const std::string& bytes)
{
    if (append_ || position + bytes.size() > Position())
        throw tavix::sys::Exception("Cannot rewrite bytes of file \"" + fileName_ + "\"");
    // The check above put the end of the range within what was written, so a range that begins in
    // the buffer also ends there. With 1000 bytes flushed, position 1100 is offset 100 of the
    // buffer.
    if (position >= flushed_) {
        std::memcpy(buffer_.get() + (position - flushed_), bytes.data(), bytes.size());
        return;
    }
    // The range may reach from the file into the buffer, so the buffer is emptied first and the
    // whole range then lies in the file. The positioned write leaves the file offset alone, so
    // later output goes on at the end.
    Flush();
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::pwrite(fd_, bytes.data() + done, bytes.size() - done, off_t(position + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            RaiseFileError("Cannot write file", fileName_);
        }
        done += std::size_t(n);
    }
}

// A second call does nothing. If the flush throws, the descriptor is still held and the destructor
// closes it.
void TKVEOutputStream::Close()
{
    if (fd_ < 0)
        return;
    Flush();
    int fd = fd_;
    // Cleared before the sync and the close, so that the destructor does not close the same number
    // again after an error. The close runs even if the sync failed, which keeps the descriptor
    // from leaking.
    fd_ = -1;
    bool synced = ::fsync(fd) == 0;
    bool closed = ::close(fd) == 0;
    if (!synced || !closed)
        RaiseFileError("Cannot write file", fileName_);
}

// Walks the whole source and leaves it at its end, so a caller that wants to read on has to call
// First again. The visitor gets a record number counted from 1 and the column's index among all
// columns, hidden ones included. Nulls and columns that are not fields are passed over.
void TKVExportToCellFile::ForEachFieldValue(
    TKVECustomDataEngine& source, const std::function<void(int recNo, int column, tavix::db::TField& field)>& visit)
{
    int recNo = 0;
    for (source.First(); !source.Eof(); source.Next()) {
        ++recNo;
        if (!source.IsDataRow(recNo - 1))
            continue;
        for (int i = 0; i < Columns.Count(); ++i) {
            const TKVEColumn& column = Columns[i];
            if (!column.Visible || column.ColumnKind != TKVEColumnKind::ckField)
                continue;
            tavix::db::TField* field = source.FindField(column);
            if (field && !field->IsNull())
                visit(recNo, i, *field);
        }
    }
}

// OwnsStream makes CreateFileStream open the files and CloseFile close them. It is reset on both
// ways out, so that a later export to a caller's stream does not open files of its own.
void TKVExportToCellFile::ExportRecords()
{
    OwnsStream = true;
    try {
        ExportToStream(nullptr);
    } catch (...) {
        OwnsStream = false;
        throw;
    }
    OwnsStream = false;
}

void TKVExportToCellFile::CreateDataEngine()
{
    TKVExportBaseComponent::CreateDataEngine();
    for (int i = 0; i < DetailSources.Count(); ++i) {
        TKVEDataLevel& level = DetailSources[i];
        TKVECustomDataEngine& engine = level.CreateDataEngine();
        // Remembers whether the level came with columns of its own. Columns filled in from the
        // source belong to this run only, and FreeDataEngine clears them again, so the next run
        // fills them afresh.
        level.ColumnsGiven = level.Columns.Count() > 0;
        if (!level.ColumnsGiven)
            engine.FillColumns(level.Columns, level.Bands, RightToLeft);
    }
}

void TKVExportToCellFile::FreeDataEngine()
{
    for (int i = 0; i < DetailSources.Count(); ++i) {
        TKVEDataLevel& level = DetailSources[i];
        if (!level.ColumnsGiven)
            level.Columns.Clear();
        level.FreeDataEngine();
    }
    TKVExportBaseComponent::FreeDataEngine();
}

// With a stream given, this method calls BeginExport and EndExport itself, writes everything to
// that stream without splitting and leaves it open. With null, OpenFile creates the files one by
// one.
void TKVExportToCellFile::ExportToStream(TKVEOutputStream* stream)
{
    if (stream) {
        BeginExport();
        OutputStream = stream;
    }
    // The layout is changed on the component itself, so it stays columnar after the run.
    if (!HasLayouts(TableType()))
        Layout = TKVELayout::elColumnar;
    int fileNumber = 0;
    written_.clear();
    font_ = std::make_unique<TFont>(DefaultExportFont());
    try {
        TKVECustomDataEngine& source = Engine();
        source.BeforeExecute();
        source.First();
        LoopRecordCount = source.GetRecordCount();
        if (LoopRecordCount != 0 || ExportIfEmpty) {
            // Counts the rows above the data: one for captions, one more for the blank row and one
            // more for bands, so 3 with all of them. It stays 0 for a format without titles.
            TitleRowCount = 0;
            if (AddTitle && SupportsTitle()) {
                TitleRowCount = Options.Contains(TKVOption::soBlankRowAfterCaptions) ? 2 : 1;
                if (Options.Contains(TKVOption::soExportBands) && Bands.Count() > 0)
                    ++TitleRowCount;
            }
            Statistic.TotalCount = int(Header.size()) + TitleRowCount + LoopRecordCount + int(Footer.size());
            // This check reads through the source before a file is opened, and the source is set
            // back to its first record afterwards.
            if (!WritesEveryCharacter()) {
                CheckTextsFit(source);
                source.First();
            }
            ReadAhead(source);
            source.First();
            OpenFile(FileName, 0);
            Statistic.Section = 3;
            // Taken after OpenFile, because CurrentRow then stands below the header and titles
            // just written.
            int line = Statistic.CurrentRow;
            recordsWritten_ = 0;
            while (!Canceled() && !Engine().Eof()) {
                const TRecordStep step = BeginRecordStep(recordsWritten_);
                if (step == TRecordStep::rsStop)
                    break;
                if (step == TRecordStep::rsWrite) {
                    // Counts records written, not records read, so refused ones do not fill a
                    // file. With RowsPerFile at 100, the 101st written record opens file 1; the
                    // test for more than 0 keeps the first record from opening a second file.
                    if (RowsPerFile > 0 && recordsWritten_ > 0 && recordsWritten_ % RowsPerFile == 0) {
                        ++fileNumber;
                        if (!stream) {
                            OpenFile(FileName, fileNumber);
                            // Each file's rows start below its own header and titles.
                            line = Statistic.CurrentRow;
                        }
                    }
                    ++recordsWritten_;
                    // The line goes by reference, since detail rows and the tabular form use up
                    // further lines inside the call.
                    WriteRecord(Engine(), Columns, line, recordsWritten_, true);
                    Statistic.Section = 3;
                    // A refused record takes no row, so it leaves no gap.
                    ++line;
                }
                // A refused record is stepped over as well; without this the loop would stay on
                // it.
                Engine().Next();
                EndRecordStep();
            }
        }
        Engine().AfterExecute();
    } catch (...) {
        // The end of the file is still attempted, but an error in it is swallowed so that the
        // first error is the one rethrown. The files are dropped only after the stream has been
        // released.
        try {
            CloseFile();
        } catch (...) {
        }
        ownedStream_.reset();
        DropPartialFiles(true);
        font_.reset();
        OutputStream = stream ? nullptr : OutputStream;
        if (stream)
            EndExport();
        throw;
    }
    CloseFile();
    font_.reset();
    // A canceled run still closes its file in the regular way, and only then are the files
    // removed, cut back or renamed.
    if (Canceled())
        DropPartialFiles(false);
    written_.clear();
    if (stream) {
        OutputStream = nullptr;
        EndExport();
    }
}

void TKVExportToCellFile::OpenFile(const std::string& fileName, int number)
{
    std::string name = fileName;
    // The number goes before the extension, padded to three digits: "report.xls" becomes
    // "report007.xls" for 7 and "report1000.xls" for 1000. The preceding file is closed first,
    // with its own footer. File 0 keeps the plain name.
    if (number > 0) {
        CloseFile();
        std::string ext = tavix::sys::ExtractFileExt(fileName);
        std::string digits = std::to_string(number);
        std::string prefix = number < 10 ? "00" : number < 100 ? "0" : "";
        name = fileName.substr(0, fileName.size() - ext.size()) + prefix + digits + ext;
    }
    // The handler sees the numbered name and may replace it before the file is created.
    if (OnGetFileName)
        OnGetFileName(*this, number, name);
    CreateFileStream(name);
    WriteFileBegin();
    int records = LoopRecordCount;
    // The share of this file: with 250 records and 100 per file, file 2 gets 250 - 200 = 50. The
    // lower bound of 0 guards against a count below what was already written.
    if (RowsPerFile > 0)
        records = std::max(0, std::min(RowsPerFile, LoopRecordCount - number * RowsPerFile));
    int rows = TitleRowCount + records;
    int visible = VisibleColumnCount();
    int widest = 0;
    for (int i = 0; i < Columns.Count(); ++i)
        if (Columns[i].Visible)
            widest = std::max(widest, Columns[i].Width);
    // The extent follows the direction of the records: down the rows, across the columns, or one
    // line for each visible column of a record. In the tabular form 11 rows with 4 visible columns
    // make 44 lines.
    switch (Layout) {
    case TKVELayout::elColumnar: {
        WriteDimension(rows, visible + 1);
        int k = 0;
        for (int i = 0; i < Columns.Count(); ++i)
            if (Columns[i].Visible)
                WriteColumnWidth(k++, Columns[i].Width);
        break;
    }
    case TKVELayout::elReversedColumnar:
        WriteDimension(visible, rows + 1);
        for (int k = 0; k <= rows; ++k)
            WriteColumnWidth(k, widest);
        break;
    case TKVELayout::elTabularForm:
        WriteDimension(rows * visible, TitleRowCount + 2);
        for (int k = 0; k <= TitleRowCount; ++k)
            WriteColumnWidth(k, widest);
        break;
    }
    // The header comes before WriteTitles, whose WriteDataBegin sets InTable, so header lines
    // still count as outside the table.
    WriteHeader();
    WriteTitles(Engine(), Columns, &Bands);
}

void TKVExportToCellFile::CloseFile()
{
    // No stream means no open file, so a repeated call after an owned file was closed has no
    // effect.
    if (!OutputStream)
        return;
    // The data ends before the footer, which is therefore written with InTable off. WriteFooter in
    // turn ends the file.
    WriteDataEnd();
    WriteFooter();
    if (OwnsStream) {
        // The stream is taken out of the members before it is closed. If closing throws, the
        // members no longer refer to it and the stream is still released.
        std::unique_ptr<TKVEOutputStream> stream = std::move(ownedStream_);
        OutputStream = nullptr;
        if (stream)
            stream->Close();
    }
}

void TKVExportToCellFile::CreateFileStream(const std::string& fileName)
{
    // The caller's stream is already in OutputStream, and an empty name gives no file to open.
    if (!OwnsStream || fileName.empty())
        return;
    bool append = Options.Contains(TKVOption::soMergeData) && std::filesystem::is_regular_file(fileName) && SupportsMerge();
    if (!append && !ForceFileDir(fileName))
        throw tavix::sys::Exception("Cannot create the folder of \"" + fileName + "\"");
    // The size of a file to be appended to is noted before the open, so that DropPartialFiles can
    // cut it back; -1 marks a file written from its start.
    written_.emplace_back(fileName, append ? std::intmax_t(std::filesystem::file_size(fileName)) : -1);
    ownedStream_ = std::make_unique<TKVEOutputStream>(fileName, append);
    OutputStream = ownedStream_.get();
}

void TKVExportToCellFile::DropPartialFiles(bool failed)
{
    // Errors are ignored, so trouble with one file does not keep the rest from being handled. A
    // file appended to at 5000 bytes is cut back to 5000, even if KeepCanceledFiles is set; a new
    // one is renamed if canceled files are kept, otherwise removed. After a failure new files are
    // never kept.
    std::error_code ignored;
    for (const auto& [name, sizeBefore] : written_) {
        if (sizeBefore >= 0)
            std::filesystem::resize_file(name, std::uintmax_t(sizeBefore), ignored);
        else if (KeepCanceledFiles && !failed)
            std::filesystem::rename(name, IncompleteFileName(name), ignored);
        else
            std::filesystem::remove(name, ignored);
    }
    written_.clear();
}

// Gives the lines of the fullest file. With 250 records, 100 per file and 5 visible columns, the
// tabular form needs 500 lines plus header, titles and footer, while the reversed layout needs 5
// in place of the 500. Detail rows are not counted.
int TKVExportToCellFile::LinesPerFile() const
{
    int records = RowsPerFile > 0 ? std::min(RowsPerFile, LoopRecordCount) : LoopRecordCount;
    switch (Layout) {
    case TKVELayout::elReversedColumnar:
        records = VisibleColumnCount();
        break;
    case TKVELayout::elTabularForm:
        records *= VisibleColumnCount();
        break;
    case TKVELayout::elColumnar:
        break;
    }
    return int(Header.size()) + TitleRowCount + std::max(0, records) + int(Footer.size());
}

void TKVExportToCellFile::RefuseLinesPast(int limit, const std::string& message) const
{
    // Which records a handler of OnBeforeRecord lets through is known only
    // as they are written; the writer then stops at the limit itself.
    if (OnBeforeRecord || LinesPerFile() <= limit)
        return;
    // The message is passed without a full stop, which is added here. The text says that nothing
    // was written, so the call belongs before the first output.
    throw tavix::sys::Exception(message + ". The source holds " + std::to_string(LoopRecordCount) +
                                " records; nothing was written.");
}

// The cell's members are set anew for every line, because a handler may have changed them for the
// line before. CellParams comes after the style's colour and so can override it.
void TKVExportToCellFile::WriteHeader()
{
    Statistic.Section = 0;
    for (int i = 0; i < int(Header.size()); ++i) {
        WriteRowBegin();
        color_ = tavix::ui::clWhite;
        alignment_ = TAlignment::taLeftJustify;
        text_ = Header[i].toStdString();
        GetStyleColor(i, color_);
        cellType_ = TCellType::ctString;
        *font_ = DefaultExportFont();
        CellParams(nullptr);
        WriteCell(nullptr, cellType_, i, 1, text_, alignment_, font_.get(), color_);
        WriteRowEnd();
    }
}

void TKVExportToCellFile::WriteFooter()
{
    Statistic.Section = 4;
    for (int i = 0; i < int(Footer.size()); ++i) {
        WriteRowBegin();
        color_ = tavix::ui::clWhite;
        alignment_ = TAlignment::taLeftJustify;
        text_ = Footer[i].toStdString();
        cellType_ = TCellType::ctString;
        *font_ = DefaultExportFont();
        CellParams(nullptr);
        WriteCell(nullptr, cellType_, Statistic.CurrentRow, 1, text_, alignment_, font_.get(), color_);
        WriteRowEnd();
    }
    // Called even when there are no footer lines. A writer that overrides this method has to see
    // to the end of the file itself or call this one.
    WriteFileEnd();
}

void TKVExportToCellFile::WriteString(const std::string& text)
{
    if (OutputStream)
        OutputStream->Write(text);
}

// CurrentRow starts again at 0 in each file, and the loop takes its line from it, so overrides
// need to call this one.
void TKVExportToCellFile::WriteFileBegin()
{
    RowsSinceFlush = 0;
    Statistic.CurrentRow = 0;
}

void TKVExportToCellFile::WriteDimension(int, int) {}
void TKVExportToCellFile::WriteColumnWidth(int, int) {}

void TKVExportToCellFile::WriteDataBegin()
{
    InTable = true;
}

void TKVExportToCellFile::WriteDataEnd()
{
    // The end of a detail level leaves InTable set, because the master row around it is still to
    // be closed.
    if (Statistic.DetailLevel == 0)
        InTable = false;
}

void TKVExportToCellFile::WriteRowEnd()
{
    ++RowsSinceFlush;
    // The count has to exceed the limit, so the flush comes with the 1025th row since the last
    // one. Detail rows count too.
    if (OutputStream && RowsSinceFlush > kLinesPerFlush) {
        OutputStream->Flush();
        RowsSinceFlush = 0;
    }
    // Moved on after the row is complete, so while a row is being written CurrentRow is its own
    // number, counted from 0.
    ++Statistic.CurrentRow;
}

// For formats without merged cells: the span is dropped and the text goes into the first column of
// the run.
void TKVExportToCellFile::WriteMergedCell(TCellType cellType, int row, int col, int, const std::string& text,
                                          TAlignment alignment, const TFont* font, TColor color)
{
    WriteCell(nullptr, cellType, row, col, text, alignment, font, color);
}

void TKVExportToCellFile::WriteTitles(TKVECustomDataEngine& source, TKVEColumns& columns, TKVEColumnBands* bands)
{
    // Comes before the return below, because the data has to be opened even when no titles are
    // written. The tabular form gets its captions beside the values in WriteRecord.
    WriteDataBegin();
    if (!AddTitle || !SupportsTitle() || Layout == TKVELayout::elTabularForm)
        return;
    bool reversed = Layout == TKVELayout::elReversedColumnar;
    int n = Statistic.CurrentRow;
    if (source.DetailLevel == 0 && bands && Options.Contains(TKVOption::soExportBands) && bands->Count() > 0) {
        Statistic.Section = 1;
        WriteRowBegin();
        int p = 0;
        // Here i runs over all columns and p over the visible ones only, since p is the position
        // in the output. Hidden columns move i alone.
        for (int i = 0; i < columns.Count();) {
            TKVEColumn& column = columns[i];
            if (!column.Visible) {
                ++i;
                continue;
            }
            int b = column.BandIndex;
            if (b >= 0 && b < bands->Count() && (*bands)[b].Visible) {
                TKVEColumnBand& band = (*bands)[b];
                int span = columns.BandSpan(b, i);
                color_ = band.Color;
                *font_ = band.Font;
                alignment_ = band.Alignment;
                text_ = band.Caption;
                GetStyleColor(n + 1, color_);
                cellType_ = TCellType::ctString;
                CellParams(nullptr);
                if (reversed)
                    WriteCell(nullptr, cellType_, p, n, text_, alignment_, font_.get(), color_);
                else
                    WriteMergedCell(cellType_, n, p, span, text_, alignment_, font_.get(), color_);
                // The run holds only visible columns, so it ends span visible columns on.
                int left = span;
                // For a span of 3 over visible, hidden, visible, visible, i moves on by 4 while p
                // below moves by 3.
                while (i < columns.Count() && left > 0) {
                    if (columns[i].Visible)
                        --left;
                    ++i;
                }
                p += span;
                continue;
            }
            *font_ = column.Font;
            // A column without a visible band still gets a blank cell, so that the band row has no
            // hole. Reversed layouts swap row and column here as elsewhere.
            if (reversed)
                WriteCell(nullptr, TCellType::ctBlank, p, n, std::string(), column.Alignment, font_.get(),
                          column.Color);
            else
                WriteCell(nullptr, TCellType::ctBlank, n, p, std::string(), column.Alignment, font_.get(),
                          column.Color);
            ++p;
            ++i;
        }
        WriteRowEnd();
        ++n;
    }
    Statistic.Section = 2;
    WriteRowBegin();
    int p = 0;
    for (int i = 0; i < columns.Count(); ++i) {
        TKVEColumn& column = columns[i];
        if (!column.Visible)
            continue;
        color_ = column.Title.Color;
        *font_ = column.Title.Font;
        alignment_ = column.Title.Alignment;
        text_ = Options.Contains(TKVOption::soUseFieldNameAsCaption) ? column.FieldName : column.Title.Caption;
        GetStyleColor(n + 1, color_);
        cellType_ = TCellType::ctString;
        CellParams(nullptr);
        if (reversed)
            WriteCell(nullptr, cellType_, p, n, text_, alignment_, font_.get(), color_);
        else
            WriteCell(nullptr, cellType_, n, p, text_, alignment_, font_.get(), color_);
        ++p;
    }
    WriteRowEnd();
    ++n;
    if (Options.Contains(TKVOption::soBlankRowAfterCaptions)) {
        WriteRowBegin();
        TColor color = tavix::ui::clWhite;
        // The blank row takes its colour from the style as well, so the stripes run on through it.
        GetStyleColor(n + 1, color);
        int q = 0;
        for (int i = 0; i < columns.Count(); ++i) {
            if (!columns[i].Visible)
                continue;
            if (reversed)
                WriteCell(nullptr, TCellType::ctBlank, q, n, std::string(), TAlignment::taCenter, nullptr, color);
            else
                WriteCell(nullptr, TCellType::ctBlank, n, q, std::string(), TAlignment::taCenter, nullptr, color);
            ++q;
        }
        WriteRowEnd();
    }
}

// Writes one record and, with withLevels, its detail records through a call to itself. That inner
// call passes false, so details nest one level deep. The record number counts from 1, while
// IsDataRow expects it from 0.
void TKVExportToCellFile::WriteRecord(TKVECustomDataEngine& source, TKVEColumns& columns, int& line, int recNo,
                                      bool withLevels)
{
    bool tabular = Layout == TKVELayout::elTabularForm;
    if (!tabular)
        WriteRowBegin();
    int p = 0;
    // Whether the source's row holds field values, asked once for the row.
    std::optional<bool> dataRow;
    // A cell's font is a copy of its column's only when a handler or the
    // source may change it; otherwise the writer reads the column's own.
    const bool columnar = Layout == TKVELayout::elColumnar;
    const bool styled = columnar && source.StylesCells();
    const bool ownFont = styled || OnGetCellParams;
    for (int i = 0; i < columns.Count(); ++i) {
        TKVEColumn& column = columns[i];
        if (!column.Visible)
            continue;
        color_ = column.Color;
        if (ownFont)
            *font_ = column.Font;
        // The pointer is taken before CellParams and GetCellStyle run. That works because they
        // change the object font_ holds, and the pointer refers to that same object.
        const TFont* font = ownFont ? font_.get() : &column.Font;
        alignment_ = column.Alignment;
        tavix::db::TField* field = nullptr;
        if (column.ColumnKind == TKVEColumnKind::ckField) {
            if (!dataRow)
                dataRow = source.IsDataRow(recNo - 1);
            if (*dataRow)
                field = source.FindField(column);
        }
        if (field) {
            GetFieldText(field, text_);
            // With BlankIfZero the field itself is examined for the cell type; otherwise its data
            // type alone decides.
            cellType_ = BlankIfZero ? GetFieldCellType(field, true) : PlainCellType(field->DataType());
        } else if (column.ColumnKind == TKVEColumnKind::ckConstant) {
            text_ = column.FieldName;
            cellType_ = column.DataType;
        } else if (column.ColumnKind == TKVEColumnKind::ckSysVar) {
            Variant value;
            GetSysVarValue(column.FieldName, value);
            text_ = tavix::sys::VarToStr(value);
            cellType_ = column.DataType;
        } else {
            // Also reached by field columns on a row that holds no field values or whose field was
            // not found; the source then supplies the value.
            Variant value;
            source.GetValue(column, value);
            text_ = tavix::sys::VarToStr(value);
            cellType_ = FieldTypeToCellType(source.GetFieldType(column), value, BlankIfZero);
        }
        // Only a striped style colours the rows; the plain one leaves the colour.
        if (ExportStyle.Style() != TKVEStyle::esNormal)
            GetStyleColor(int(Header.size()) + TitleRowCount + recNo, color_);
        // The handler runs after text, type and colour are set and so can change them. In a
        // columnar layout the source's own cell style comes after it and has the last word.
        CellParams(field);
        switch (Layout) {
        case TKVELayout::elColumnar:
            if (styled)
                source.GetCellStyle(Statistic.CurrentRow - FirstDataRow() + 1, p, color_, *font_, alignment_);
            WriteCell(field, cellType_, line, p, text_, alignment_, font, color_);
            break;
        case TKVELayout::elReversedColumnar:
            WriteCell(field, cellType_, p, line, text_, alignment_, font, color_);
            break;
        case TKVELayout::elTabularForm: {
            WriteRowBegin();
            if (AddTitle) {
                std::string caption =
                    Options.Contains(TKVOption::soUseFieldNameAsCaption) ? column.FieldName : column.Title.Caption;
                WriteCell(nullptr, TCellType::ctString, line, 0, caption, column.Title.Alignment, &column.Title.Font,
                          column.Title.Color);
                if (Options.Contains(TKVOption::soBlankRowAfterCaptions))
                    WriteCell(nullptr, TCellType::ctBlank, line, 1, std::string(), column.Title.Alignment,
                              &column.Title.Font, column.Title.Color);
            }
            // The value stands behind its caption: in column 0 without titles, in column 1 with
            // captions, and in column 2 with the blank column as well.
            WriteCell(field, cellType_, line, TitleRowCount, text_, alignment_, font, color_);
            WriteRowEnd();
            ++line;
            break;
        }
        }
        ++p;
    }
    // The details are written before the master's WriteRowEnd, so a format such as XML can nest
    // them in the row. The master's cells are finished by then, so the inner calls may overwrite
    // the shared cell members.
    if (withLevels && DetailSources.Count() > 0) {
        Statistic.Section = 5;
        for (int l = 0; l < DetailSources.Count(); ++l) {
            TKVEDataLevel& level = DetailSources[l];
            TKVECustomDataEngine* detail = level.ActiveEngine();
            if (!detail)
                throw tavix::sys::Exception("The record source of the export was freed while the export was running.");
            // Level and depth are set before WriteTitles because the hooks it calls read them, and
            // they are kept until WriteDataEnd has closed the level.
            Statistic.DetailLevel = 1;
            Statistic.CurrentLevel = &level;
            detail->First();
            WriteTitles(*detail, level.Columns, nullptr);
            int n = 0;
            while (!detail->Eof()) {
                ++n;
                WriteRecord(*detail, level.Columns, line, n, false);
                detail->Next();
                ++line;
            }
            WriteDataEnd();
        }
        // Reset before the WriteRowEnd below, which must see the master's level again to close the
        // right row.
        Statistic.DetailLevel = 0;
        Statistic.CurrentLevel = nullptr;
    }
    if (!tabular) {
        WriteRowEnd();
    } else if (Options.Contains(TKVOption::soBlankRowAfterCaptions) &&
               (TableType() == TTableTypeExport::teText || TableType() == TTableTypeExport::teClipboard)) {
        // Only text and clipboard output separate the records of the tabular form by an empty row,
        // which takes a line of its own.
        WriteRowBegin();
        WriteRowEnd();
        ++line;
    }
}

void TKVExportToCellFile::FormatDateText(tavix::db::TField* field, std::string& text) const
{
    using tavix::db::TFieldType;
    switch (field->DataType()) {
    case TFieldType::ftDate:
        text = tavix::sys::FormatDateTime(DataFormats.GetDateFormat(), field->AsDateTime());
        break;
    case TFieldType::ftTime:
        text = tavix::sys::FormatDateTime(DataFormats.GetTimeFormat(), field->AsDateTime());
        break;
    case TFieldType::ftDateTime: {
        double value = field->AsDateTime();
        // The fraction of the value is the time of day: 45000.25 is written with date and time,
        // 45000.0 with the date alone.
        bool hasTime = value - std::trunc(value) != 0;
        text = tavix::sys::FormatDateTime(hasTime ? DataFormats.GetDateTimeFormat() : DataFormats.GetDateFormat(),
                                          value);
        break;
    }
    default:
        break;
    }
}

} // namespace tavix::exporter
