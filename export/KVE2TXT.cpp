// The text writer's hooks: cell text, fixed-width padding, qualifying,
// delimiters, detail indentation and line ends.

#include "export/KVE2TXT.h"

#include "platform/db/Field.h"
#include "platform/sys/FormatDateTime.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <typeinfo>

namespace tavix::exporter {

TKVExportToText::TKVExportToText(QObject* parent) : TKVExportToCellFile(parent)
{
    Options.Exclude(TKVOption::soBlankRowAfterCaptions);
    TextQualifying = TKVETextQualifying::tqStringOnly;
    SetTableType(TTableTypeExport::teText);
    AddCtrlZ = false;
}

void TKVExportToText::GetFieldText(tavix::db::TField* field, std::string& text)
{
    // The usual cell is the field's plain text, taken here without the
    // steps for masks and blanked zeros.
    if (field && !Options.Contains(TKVOption::soFieldMask) && !BlankIfZero) {
        field->AsString(text);
        return;
    }
    GetFieldTextWithSteps(field, text);
}

void TKVExportToText::GetFieldTextWithSteps(tavix::db::TField* field, std::string& text)
{
    TKVExportToCellFile::GetFieldText(field, text);
    if (!Options.Contains(TKVOption::soFieldMask) || !field || field->IsNull())
        return;
    FormatDateText(field, text);
}

void TKVExportToText::BeginExport()
{
    encoder_.emplace(CharacterSet, OutputCodePage());
    constexpr std::size_t kCellRoom = 64;
    cell_.reserve(kCellRoom);
    padded_.reserve(kCellRoom);
    writesBuffer_ = typeid(*this) == typeid(TKVExportToText);
    TKVExportToCellFile::BeginExport();
}

void TKVExportToText::EndExport()
{
    TKVExportToCellFile::EndExport();
    encoder_.reset();
}

void TKVExportToText::WriteFooter()
{
    TKVExportToCellFile::WriteFooter();
    if (AddCtrlZ)
        WriteString(std::string(1, '\x1A'));
}

namespace {

std::size_t CharacterCount(const std::string& text)
{
    std::size_t count = 0;
    for (char c : text)
        count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

bool HoldsLineBreak(const std::string& text)
{
    return text.find_first_of("\r\n") != std::string::npos;
}

} // namespace

void TKVExportToText::ReadAhead(TKVECustomDataEngine& source)
{
    widest_.clear();
    if (!Fixed)
        return;
    std::vector<int> place(std::size_t(Columns.Count()), -1);
    int visible = 0;
    for (int i = 0; i < Columns.Count(); ++i)
        if (Columns[i].Visible)
            place[std::size_t(i)] = visible++;
    widest_.assign(std::size_t(visible), 0);
    if (AddTitle)
        for (int i = 0; i < Columns.Count(); ++i)
            if (place[std::size_t(i)] >= 0) {
                std::string title;
                Columns[i].GetDisplayText(Options.Contains(TKVOption::soUseFieldNameAsCaption)
                                                  ? TKVEFieldDisplayFormat::dfFieldName
                                                  : TKVEFieldDisplayFormat::dfFieldCaption,
                                          title);
                int& widest = widest_[std::size_t(place[std::size_t(i)])];
                widest = std::max(widest, int(CharacterCount(title)));
            }
    std::string text;
    ForEachFieldValue(source, [&](int recNo, int i, tavix::db::TField& field) {
        GetFieldText(&field, text);
        if (HoldsLineBreak(text))
            throw tavix::sys::Exception("The value of record " + std::to_string(recNo) + ", field \"" +
                                        Columns[i].FieldName +
                                        "\" holds a line break, which a fixed-width line cannot carry. "
                                        "Nothing was written.");
        int& widest = widest_[std::size_t(place[std::size_t(i)])];
        widest = std::max(widest, int(CharacterCount(text)));
    });
}

void TKVExportToText::WriteDimension(int rowCount, int colCount)
{
    TKVExportToCellFile::WriteDimension(rowCount, colCount);
    ColumnWidths.assign(std::size_t(std::max(0, colCount)), 0);
}

void TKVExportToText::WriteColumnWidth(int col, int width)
{
    TKVExportToCellFile::WriteColumnWidth(col, width);
    if (col < 0 || col >= int(ColumnWidths.size()))
        throw tavix::sys::Exception("List index out of bounds (" + std::to_string(col) + ")");
    // A column as narrow as its field's size would cut or push along a
    // wider value: it widens to the widest one.
    if (Fixed && col < int(widest_.size()))
        width = std::max(width, widest_[std::size_t(col)]);
    ColumnWidths[std::size_t(col)] = width;
}

void TKVExportToText::WriteDataBegin()
{
    TKVExportToCellFile::WriteDataBegin();
    if (Statistic.CurrentLevel)
        WriteString(RecordSeparator);
}

void TKVExportToText::WriteRowEnd()
{
    WriteString(RecordSeparator);
    TKVExportToCellFile::WriteRowEnd();
}

namespace {

// The first and the last word of bytes at least a word long, which
// overlap (or meet) for lengths up to two words.
template <class Word>
inline void CopyEnds(char* out, const char* in, std::size_t size)
{
    Word head, tail;
    std::memcpy(&head, in, sizeof head);
    std::memcpy(&tail, in + size - sizeof tail, sizeof tail);
    std::memcpy(out, &head, sizeof head);
    std::memcpy(out + size - sizeof tail, &tail, sizeof tail);
}

// Copies a cell's few bytes without a call: two overlapping words (or three
// single bytes) cover every length up to sixteen.
inline void CopyBytes(char* out, const char* in, std::size_t size)
{
    if (size > 16) {
        std::memcpy(out, in, size);
    } else if (size >= 8) {
        CopyEnds<std::uint64_t>(out, in, size);
    } else if (size >= 4) {
        CopyEnds<std::uint32_t>(out, in, size);
    } else if (size > 0) {
        out[0] = in[0];
        out[size / 2] = in[size / 2];
        out[size - 1] = in[size - 1];
    }
}

} // namespace

inline bool TKVExportToText::Encloses(tavix::db::TField* field, TCellType cellType, unsigned char kinds) const
{
    // A cell holding the delimiter, the qualifier or a line break reads back
    // as other cells or rows unless it is enclosed, whatever its kind.
    const bool ambiguous = (kinds & kAmbiguousByte) != 0;
    if (TextQualifier == '\0') {
        if (ambiguous && field && InTable)
            RaiseUnqualified(field);
        return false;
    }
    // Only the field's kind that the qualifying asks about is looked at.
    if (ambiguous || TextQualifying == TKVETextQualifying::tqAny)
        return true;
    if (!field)
        return cellType == TCellType::ctString;
    if (TextQualifying == TKVETextQualifying::tqStringOnly)
        return IsTextField(field);
    return !IsNumericField(field);
}

void TKVExportToText::RaiseUnqualified(tavix::db::TField* field) const
{
    throw tavix::sys::Exception("The value of record " + std::to_string(RecordsWritten()) + ", field \"" +
                                field->FieldName() +
                                "\" holds the delimiter or a line break and would read back as other "
                                "cells without a text qualifier. Choose a text qualifier.");
}

inline bool TKVExportToText::Separated(int row, int col) const
{
    // The padding of a fixed layout already marks where a column ends.
    if (Fixed || col >= VisibleColumnCount() - 1 || Separator == '\0' || !InTable)
        return false;
    // The blank line after the captions carries no delimiters.
    if (AddTitle && Options.Contains(TKVOption::soBlankRowAfterCaptions)) {
        int blankLine = int(Header.size()) + 1;
        if (Options.Contains(TKVOption::soExportBands) && Bands.Count() > 0)
            ++blankLine;
        return row != blankLine;
    }
    return true;
}

inline void TKVExportToText::WriteLaidOut(const std::string& text, bool enclose, bool separated)
{
    const std::size_t size = text.size();
    const std::size_t total = size + (enclose ? 2 : 0) + (separated ? 1 : 0);
    char* out = writesBuffer_ && OutputStream ? OutputStream->Take(total) : nullptr;
    if (!out) {
        WriteLaidOutThroughString(text, enclose, separated);
        return;
    }
    if (enclose)
        *out++ = TextQualifier;
    CopyBytes(out, text.data(), size);
    out += size;
    if (enclose)
        *out++ = TextQualifier;
    if (separated)
        *out = Separator;
}

void TKVExportToText::WriteCell(tavix::db::TField* field, TCellType cellType, int row, int col,
                                const std::string& text, TAlignment alignment, const TFont* font, TColor color)
{
    TKVExportToCellFile::WriteCell(field, cellType, row, col, text, alignment, font, color);
    if (Fixed) {
        WriteFixedCell(field, col, text);
        return;
    }
    // Most cells are ASCII and most pages write ASCII as itself: such a cell
    // is its own bytes, taken as it stands instead of encoded into a copy,
    // and, unless it holds the qualifier it is enclosed in or sits in a
    // detail level, laid out at once with its delimiter.
    const bool asciiAsItself = !Fixed && (!encoder_ || encoder_->KeepsAscii());
    const unsigned char kinds = asciiAsItself ? ByteKinds(text) : static_cast<unsigned char>(kNonAsciiByte);
    if (!(kinds & kNonAsciiByte) && !Statistic.CurrentLevel) {
        const bool enclose = Encloses(field, cellType, kinds);
        if (!enclose || !(kinds & kQualifierByte)) {
            WriteLaidOut(text, enclose, Separated(row, col));
            return;
        }
    }
    WriteCellBytes(field, cellType, row, col, text, kinds);
}

void TKVExportToText::WriteLaidOutThroughString(const std::string& text, bool enclose, bool separated)
{
    cell_.clear();
    if (enclose)
        cell_ += TextQualifier;
    cell_ += text;
    if (enclose)
        cell_ += TextQualifier;
    if (separated)
        cell_ += Separator;
    WriteString(cell_);
}

void TKVExportToText::WriteCellBytes(tavix::db::TField* field, TCellType cellType, int row, int col,
                                     const std::string& text, unsigned char kinds)
{
    const std::string* bytes = &text;
    if (kinds & kNonAsciiByte) {
        try {
            if (encoder_)
                encoder_->Encode(text, cell_);
            else
                cell_.assign(text);
        } catch (const tavix::sys::Exception& error) {
            throw tavix::sys::Exception(error.Message() + " (line " + std::to_string(Statistic.CurrentRow + 1) +
                                        ", column " + std::to_string(col + 1) + ")");
        }
        kinds = ByteKinds(cell_);
        bytes = &cell_;
    }
    const bool enclose = Encloses(field, cellType, kinds);
    if (enclose) {
        const bool kept = bytes == &cell_;
        Enclose(*bytes, (kinds & kQualifierByte) != 0, kept ? padded_ : cell_);
        if (kept)
            cell_.swap(padded_);
    } else if (bytes != &cell_) {
        cell_.assign(text);
    }
    if (Separated(row, col))
        cell_ += Separator;
    if (TKVEDataLevel* level = Statistic.CurrentLevel)
        cell_.insert(0, std::size_t(2 * std::max(0, level->ShiftCount)), ' ');
    WriteString(cell_);
}

void TKVExportToText::WriteFixedCell(tavix::db::TField* field, int col, const std::string& text)
{
    cell_.clear();
    // Header and footer lines stand outside the columns: the loop writes
    // them as cells of the second column, whose width pads them; a longer
    // line moves no column, so it stays whole.
    if (!InTable) {
        cell_ = text;
        if (col >= 0 && col < int(ColumnWidths.size())) {
            const std::size_t chars = CharacterCount(text);
            if (chars < std::size_t(std::max(0, ColumnWidths[std::size_t(col)])))
                cell_.append(std::size_t(ColumnWidths[std::size_t(col)]) - chars, ' ');
        }
    } else {
        int width = 0;
        if (TKVEDataLevel* level = Statistic.CurrentLevel) {
            width = level->Columns.Items(col).Width;
        } else {
            if (col < 0 || col >= int(ColumnWidths.size()))
                throw tavix::sys::Exception("List index out of bounds (" + std::to_string(col) + ")");
            width = ColumnWidths[std::size_t(col)];
        }
        // Readers of a fixed layout count characters, whatever bytes the
        // page gives them; a value wider than its column or holding a line
        // break would move every column after it.
        const std::size_t chars = CharacterCount(text);
        if (HoldsLineBreak(text) || chars > std::size_t(std::max(0, width)))
            throw tavix::sys::Exception("The value \"" + text + "\" of line " + std::to_string(Statistic.CurrentRow + 1) +
                                        ", column " + std::to_string(col + 1) +
                                        (HoldsLineBreak(text) ? " holds a line break, which a fixed-width line cannot carry."
                                                              : " is wider than its " + std::to_string(width) +
                                                                        " characters."));
        const std::string fill(std::size_t(width) - chars, ' ');
        cell_ = IsNumericField(field) ? fill + text : text + fill;
    }
    if (encoder_) {
        try {
            padded_ = encoder_->Encode(cell_);
        } catch (const tavix::sys::Exception& error) {
            throw tavix::sys::Exception(error.Message() + " (line " + std::to_string(Statistic.CurrentRow + 1) +
                                        ", column " + std::to_string(col + 1) + ")");
        }
        cell_.swap(padded_);
    }
    if (TKVEDataLevel* level = Statistic.CurrentLevel)
        cell_.insert(0, std::size_t(2 * std::max(0, level->ShiftCount)), ' ');
    WriteString(cell_);
}

void TKVExportToText::Enclose(const std::string& bytes, bool holdsQualifier, std::string& result) const
{
    // The usual cell holds no qualifier: one copy into room made at once.
    if (!holdsQualifier) {
        const std::size_t size = bytes.size();
        result.resize(size + 2);
        char* out = result.data();
        out[0] = TextQualifier;
        std::memcpy(out + 1, bytes.data(), size);
        out[size + 1] = TextQualifier;
        return;
    }
    // Runs between qualifiers go over whole; each qualifier inside is doubled.
    result.assign(1, TextQualifier);
    std::size_t from = 0;
    for (std::size_t at; (at = bytes.find(TextQualifier, from)) != std::string::npos; from = at + 1)
        result.append(bytes, from, at + 1 - from).push_back(TextQualifier);
    result.append(bytes, from, std::string::npos).push_back(TextQualifier);
}

namespace {

inline TByteBlock Broadcast(char c)
{
    return TByteBlock{} + static_cast<unsigned char>(c);
}

// Whether any byte of the vector has its top bit: each byte a comparison
// gives is all ones or all zeros, and a byte above ASCII has it.
inline bool AnyTopBit(TByteBlock bytes)
{
#if defined(__SSE2__)
    using Chars = char __attribute__((vector_size(16)));
    return __builtin_ia32_pmovmskb128(Chars(bytes)) != 0;
#else
    std::uint64_t low, high;
    std::memcpy(&low, &bytes, 8);
    std::memcpy(&high, reinterpret_cast<const char*>(&bytes) + 8, 8);
    return ((low | high) & 0x8080808080808080u) != 0;
#endif
}

} // namespace

unsigned char TKVExportToText::ByteKinds(const char* bytes, std::size_t size) const
{
    // Sixteen bytes at a time, the last block overlapping the one before: an
    // OR over the bytes does not mind a byte seen twice, and a walk byte by
    // byte would end at a length that varies from cell to cell. A shorter
    // cell fills one block from two overlapping pieces, and the zero bytes
    // left over are none of the bytes looked for (see MakeByteKinds).
    TByteBlock any{}, ambiguous{}, qualifier{};
    auto scan = [&](TByteBlock block) {
        const TByteBlock inQualifier = TByteBlock(block == qualifierBytes_);
        any |= block;
        ambiguous |= TByteBlock(block == Broadcast('\r')) | TByteBlock(block == Broadcast('\n')) |
                     TByteBlock(block == separatorBytes_) | inQualifier;
        qualifier |= inQualifier;
    };
    // The pieces go into the block as words: written byte by byte into
    // memory and read back as one, the block would wait for the writes.
    auto word = [bytes](std::size_t at, std::size_t width) {
        std::uint64_t value = 0;
        std::memcpy(&value, bytes + at, width);
        return value;
    };
    auto twoWords = [](std::uint64_t low, std::uint64_t high) {
        using Words = std::uint64_t __attribute__((vector_size(16)));
        return TByteBlock(Words{low, high});
    };
    TByteBlock block;
    if (size >= 16) {
        for (std::size_t at = 0; at + 16 < size; at += 16) {
            std::memcpy(&block, bytes + at, 16);
            scan(block);
        }
        std::memcpy(&block, bytes + size - 16, 16);
    } else if (size >= 8) {
        block = twoWords(word(0, 8), word(size - 8, 8));
    } else if (size >= 4) {
        block = twoWords(word(0, 4) | word(size - 4, 4) << 32, 0);
    } else if (size > 0) {
        const auto byte = [bytes](std::size_t at) { return std::uint64_t(static_cast<unsigned char>(bytes[at])); };
        block = twoWords(byte(0) | byte(size / 2) << 8 | byte(size - 1) << 16, 0);
    } else {
        return 0;
    }
    scan(block);
    return static_cast<unsigned char>((AnyTopBit(any) ? kNonAsciiByte : 0) | (AnyTopBit(ambiguous) ? kAmbiguousByte : 0) |
                                      (AnyTopBit(qualifier) ? kQualifierByte : 0));
}

void TKVExportToText::MakeByteKinds()
{
    // No delimiter or no qualifier is the byte 0, which a cell may hold (and
    // which fills a short cell's block): it is looked for as a carriage
    // return instead, which is ambiguous already. Without a qualifier no
    // cell is enclosed, so a carriage return taken for one changes nothing.
    separatorBytes_ = Broadcast(Separator != '\0' ? Separator : '\r');
    qualifierBytes_ = Broadcast(TextQualifier != '\0' ? TextQualifier : '\r');
    kindsSeparator_ = Separator;
    kindsQualifier_ = TextQualifier;
    kindsReady_ = true;
}

} // namespace tavix::exporter
