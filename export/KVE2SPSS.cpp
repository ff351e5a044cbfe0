// The records of an SPSS system file: header, dictionary, machine record and
// the compressed cases (bias 100; 251 and below a small integer, 253 raw
// data, 254 a blank string segment, 255 system-missing, 252 the end).

#include "export/KVE2SPSS.h"

#include "export/KVESheetRecords.h"
#include "platform/db/Field.h"
#include "platform/sys/DateTime.h"
#include "platform/sys/Exception.h"
#include "platform/sys/FormatDateTime.h"
#include "platform/sys/StrConv.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace tavix::exporter {

namespace {

constexpr double kBias = 100;
constexpr std::uint8_t kEndOfData = 252, kRaw = 253, kBlanks = 254, kMissing = 255;
constexpr int kMaxStringWidth = 255;
// A segment of a very long string carries 252 bytes of its declared width.
constexpr int kSegmentStep = 252;
constexpr int kDefaultStringWidth = 10;
constexpr std::size_t kNameLength = 8;
// The maker's web address in the product text of the header.
const char* const kMakerAddress = "https://tavix.example";

std::int32_t FormatCode(int type, int width, int decimals)
{
    return std::int32_t(type << 16 | width << 8 | decimals);
}

// Print and write format of a variable: valid formats for every kind.
std::int32_t FormatOf(TCellType kind, int width)
{
    switch (kind) {
    case TCellType::ctString:
    case TCellType::ctMEMO: return FormatCode(1, width, 0);   // A
    case TCellType::ctInteger: return FormatCode(5, 11, 0);   // F11.0
    case TCellType::ctDateTime: return FormatCode(22, 20, 0); // DATETIME20
    case TCellType::ctDate: return FormatCode(20, 11, 0);     // DATE11
    case TCellType::ctTime: return FormatCode(21, 8, 0);      // TIME8
    case TCellType::ctBoolean: return FormatCode(5, 1, 0);    // F1.0
    default: return FormatCode(5, 8, 2);                      // F8.2
    }
}

bool ValidNameChar(char c, bool first)
{
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '@')
        return true;
    return !first && ((c >= '0' && c <= '9') || c == '.' || c == '_' || c == '$' || c == '#');
}

bool Reserved(const std::string& name)
{
    for (const char* word : {"ALL", "AND", "BY", "EQ", "GE", "GT", "LE", "LT", "NE", "NOT", "OR", "TO", "WITH"})
        if (name == word)
            return true;
    return false;
}

void AppendInt32(std::string& out, std::int32_t value)
{
    AppendUInt32(out, std::uint32_t(value));
}

void AppendPadded(std::string& out, const std::string& text, std::size_t size)
{
    std::string part = text.substr(0, size);
    part.resize(size, ' ');
    out += part;
}

} // namespace

TKVExportToSPSS::TKVExportToSPSS(QObject* parent) : TKVExportToCellFile(parent)
{
    SetTableType(TTableTypeExport::teSPSS);
}

void TKVExportToSPSS::Assign(const TKVECustomBaseComponent& source)
{
    TKVExportToCellFile::Assign(source);
    AddTitle = false;
}

void TKVExportToSPSS::BeginExport()
{
    encoder_.emplace(CharacterSet, OutputCodePage());
    TKVExportToCellFile::BeginExport();
    // Caption, blank, header and footer lines would be cases with text in
    // numeric variables.
    Header.clear();
    Footer.clear();
    AddTitle = false;
}

void TKVExportToSPSS::EndExport()
{
    TKVExportToCellFile::EndExport();
    encoder_.reset();
}

int TKVExportToSPSS::SegmentCount(int width)
{
    return width <= kMaxStringWidth ? 1 : (width + kSegmentStep - 1) / kSegmentStep;
}

int TKVExportToSPSS::SegmentWidth(int width, int segment)
{
    const int count = SegmentCount(width);
    if (count == 1)
        return width;
    return segment < count - 1 ? kMaxStringWidth : width - (count - 1) * kSegmentStep;
}

void TKVExportToSPSS::ReadAhead(TKVECustomDataEngine& source)
{
    longest_.assign(std::size_t(Columns.Count()), 0);
    std::string text;
    ForEachFieldValue(source, [&](int recNo, int i, tavix::db::TField& field) {
        GetFieldText(&field, text);
        const std::size_t bytes = EncodeCellText(*encoder_, text, std::string::npos, recNo, i + 1).size();
        longest_[std::size_t(i)] = std::max(longest_[std::size_t(i)], int(bytes));
    });
}

void TKVExportToSPSS::BuildVariables()
{
    variables_.clear();
    std::vector<std::string> taken;
    auto Unique = [&taken](std::string name) {
        auto used = [&taken](const std::string& candidate) {
            return std::find(taken.begin(), taken.end(), candidate) != taken.end();
        };
        while (used(name)) {
            std::size_t digits = name.size();
            while (digits > 1 && std::isdigit(static_cast<unsigned char>(name[digits - 1])))
                --digits;
            long counter = digits < name.size() ? std::stol(name.substr(digits)) : 0;
            std::string number = std::to_string(counter + 1);
            name = name.substr(0, std::min(digits, kNameLength - number.size())) + number;
        }
        taken.push_back(name);
        return name;
    };
    for (int i = 0; i < Columns.Count(); ++i) {
        const TKVEColumn& column = Columns[i];
        if (!column.Visible)
            continue;
        TVariable variable;
        tavix::db::TField* field = column.ColumnKind == TKVEColumnKind::ckField ? Engine().FindField(column) : nullptr;
        variable.Kind = field ? FieldTypeToCellType(field->DataType(), Variant(), false) : TCellType::ctString;
        variable.IsString = variable.Kind == TCellType::ctString || variable.Kind == TCellType::ctMEMO;
        variable.Width = column.Width == 0 ? kDefaultStringWidth : column.Width;
        if (std::size_t(i) < longest_.size())
            variable.Width = std::max(variable.Width, longest_[std::size_t(i)]);
        // A valid name: letters, digits and . _ $ # @, a letter or @ first, at
        // most 8 bytes, no reserved word, unique after the cut.
        std::string name;
        for (char c : column.FieldName)
            name += ValidNameChar(c, false) ? char(std::toupper(static_cast<unsigned char>(c))) : '_';
        if (name.empty() || !ValidNameChar(name[0], true))
            name.insert(0, "V");
        while (!name.empty() && name.back() == '.')
            name.back() = '_';
        name.resize(std::min(name.size(), kNameLength));
        if (Reserved(name))
            name += "_";
        variable.Name = Unique(name);
        // The segments after the first need names of their own.
        for (int k = 1; k < (variable.IsString ? SegmentCount(variable.Width) : 1); ++k)
            variable.SegmentNames.push_back(Unique(variable.Name.substr(0, 5) + "0"));
        variables_.push_back(variable);
    }
}

void TKVExportToSPSS::WriteDimension(int rowCount, int colCount)
{
    TKVExportToCellFile::WriteDimension(rowCount, colCount);
    BuildVariables();
    int elements = 0;
    for (const TVariable& variable : variables_) {
        if (!variable.IsString) {
            ++elements;
            continue;
        }
        for (int k = 0; k < SegmentCount(variable.Width); ++k)
            elements += 1 + (std::max(1, SegmentWidth(variable.Width, k)) - 1) / 8;
    }
    std::string product = "@(#) SPSS DATA FILE KVExport " + std::string(kMakerAddress) + " " +
                          EncodeCellText(*encoder_, KeyGenerator, 60, 0, 0);
    tavix::sys::TDateTime now = tavix::sys::Now();
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
    tavix::sys::DecodeDateTime(now, year, month, day, hour, minute, second, msec);
    static const char* const kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                          "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    char date[16], time[16];
    std::snprintf(date, sizeof date, "%02d %s %02d", day, kMonths[month - 1], year % 100);
    std::snprintf(time, sizeof time, "%02d:%02d:%02d", hour, minute, second);

    std::string header = "$FL2";
    AppendPadded(header, product, 60);
    AppendInt32(header, 2);
    AppendInt32(header, elements);
    AppendInt32(header, 1);
    AppendInt32(header, 0);
    AppendInt32(header, std::max(0, rowCount)); // set to the cases written at the end
    AppendDouble(header, kBias);
    AppendPadded(header, date, 9);
    AppendPadded(header, time, 8);
    header.append(64, ' ');
    header.append(3, '\0');
    headerAt_ = OutputStream ? OutputStream->Position() : 0;
    casesWritten_ = 0;
    WriteString(header);
}

void TKVExportToSPSS::WriteDataBegin()
{
    TKVExportToCellFile::WriteDataBegin();
    if (Statistic.DetailLevel != 0)
        return;
    std::string dictionary;
    auto record = [&dictionary](int width, std::int32_t format, const std::string& name) {
        AppendInt32(dictionary, 2);
        AppendInt32(dictionary, width);
        AppendInt32(dictionary, 0);
        AppendInt32(dictionary, 0);
        AppendInt32(dictionary, format);
        AppendInt32(dictionary, format);
        AppendPadded(dictionary, name, kNameLength);
        for (int k = 0; k < (std::max(1, width) - 1) / 8; ++k) {
            AppendInt32(dictionary, 2);
            AppendInt32(dictionary, -1);
            AppendInt32(dictionary, 0);
            AppendInt32(dictionary, 0);
            AppendInt32(dictionary, width * 256);
            AppendInt32(dictionary, width * 256);
            dictionary.append(kNameLength, ' ');
        }
    };
    std::string veryLong;
    for (const TVariable& variable : variables_) {
        if (!variable.IsString) {
            record(0, FormatOf(variable.Kind, 0), variable.Name);
            continue;
        }
        const int segments = SegmentCount(variable.Width);
        for (int k = 0; k < segments; ++k) {
            const int width = std::max(1, SegmentWidth(variable.Width, k));
            record(width, FormatOf(variable.Kind, width), k == 0 ? variable.Name : variable.SegmentNames[std::size_t(k - 1)]);
        }
        if (segments > 1) {
            char width[8];
            std::snprintf(width, sizeof width, "%05d", variable.Width);
            veryLong += variable.Name + "=" + width + std::string("\0\t", 2);
        }
    }
    // Machine integer record: version 7.5.0, machine 720, IEEE doubles,
    // compression 1, little-endian, and the code page of the texts.
    int characterCode = OutputCodePage();
    for (std::int32_t value : {7, 3, 4, 8, 7, 5, 0, 720, 1, 1, 2, characterCode})
        AppendInt32(dictionary, value);
    // The widths of the strings kept in segments, as NAME=00400 entries.
    if (!veryLong.empty()) {
        for (std::int32_t value : {7, 14, 1, std::int32_t(veryLong.size())})
            AppendInt32(dictionary, value);
        dictionary += veryLong;
    }
    AppendInt32(dictionary, 999);
    AppendInt32(dictionary, 0);
    WriteString(dictionary);
    std::memset(block_, 0, 8);
    std::memset(block_ + 8, ' ', 64);
    commands_ = 0;
    position_ = 8;
}

void TKVExportToSPSS::FlushBlock(bool final)
{
    if (commands_ == 0)
        return;
    if (final)
        std::memset(block_ + commands_, 0, std::size_t(8 - commands_));
    WriteString(std::string(block_, std::size_t(position_)));
    std::memset(block_, 0, 8);
    commands_ = 0;
    position_ = 8;
}

void TKVExportToSPSS::Command(std::uint8_t command, const char* data)
{
    if (commands_ == 8)
        FlushBlock(false);
    block_[commands_++] = char(command);
    if (data) {
        std::memcpy(block_ + position_, data, 8);
        position_ += 8;
    }
    if (commands_ == 8)
        FlushBlock(false);
}

void TKVExportToSPSS::EmitNumber(double value, bool small)
{
    if (std::isnan(value)) {
        Command(kMissing);
        return;
    }
    if (small && value == std::trunc(value) && value >= 1 - kBias && value <= 251 - kBias) {
        Command(std::uint8_t(value + kBias));
        return;
    }
    std::string bytes;
    AppendDouble(bytes, value);
    Command(kRaw, bytes.data());
}

void TKVExportToSPSS::WriteRowBegin()
{
    TKVExportToCellFile::WriteRowBegin();
    if (InTable)
        ++casesWritten_;
}

void TKVExportToSPSS::WriteCell(tavix::db::TField* field, TCellType cellType, int row, int col,
                                const std::string& text, TAlignment alignment, const TFont* font, TColor color)
{
    TKVExportToCellFile::WriteCell(field, cellType, row, col, text, alignment, font, color);
    if (!InTable || col < 0 || col >= int(variables_.size()))
        return;
    const TVariable& variable = variables_[std::size_t(col)];
    // The variable, not the cell, decides what a value is: a text in a
    // numeric variable would break the case.
    if (variable.IsString) {
        std::string value = EncodeCellText(*encoder_, text, std::string::npos, casesWritten_, col + 1);
        // The widths come from the values read ahead; a text only the
        // writing showed (a handler's or a constant's) is refused, not cut.
        if (int(value.size()) > variable.Width)
            throw tavix::sys::Exception("The text of case " + std::to_string(casesWritten_) + ", variable " +
                                        variable.Name + " takes " + std::to_string(value.size()) +
                                        " bytes; the variable holds " + std::to_string(variable.Width) + ".");
        const int segments = SegmentCount(variable.Width);
        // Segments are packed 255 bytes each, whatever width they declare.
        value.resize(std::size_t((segments - 1) * kMaxStringWidth + SegmentWidth(variable.Width, segments - 1)), ' ');
        std::size_t from = 0;
        for (int k = 0; k < segments; ++k) {
            const std::size_t width = std::size_t(std::max(1, SegmentWidth(variable.Width, k)));
            std::string segment = value.substr(from, width);
            from += width;
            segment.resize((width + 7) / 8 * 8, ' ');
            for (std::size_t at = 0; at < segment.size(); at += 8) {
                if (segment.compare(at, 8, "        ") == 0)
                    Command(kBlanks);
                else
                    Command(kRaw, segment.data() + at);
            }
        }
        return;
    }
    double missing = std::nan("");
    double number = missing;
    tavix::sys::TDateTime moment = 0;
    if (!text.empty()) {
        switch (variable.Kind) {
        case TCellType::ctInteger: {
            std::int64_t value = 0;
            if (tavix::sys::TryStrToInt64(text, value))
                number = double(value);
            break;
        }
        case TCellType::ctDouble:
        case TCellType::ctCurrency:
            number = ParseFloat(text, missing);
            break;
        case TCellType::ctDate:
        case TCellType::ctDateTime:
            if (tavix::sys::TryStrToDateTime(text, moment)) {
                // Seconds since 14 October 1582; the day and the time of day
                // separately, as the date value keeps its sign on the day only.
                double day = std::trunc(moment);
                double fraction = std::fabs(moment - day);
                number = (day - tavix::sys::EncodeDate(1582, 10, 14)) * 86400 + std::round(fraction * 86400000) / 1000;
            }
            break;
        case TCellType::ctTime:
            // Seconds since midnight, as the time format counts.
            if (tavix::sys::TryStrToTime(text, moment))
                number = std::round(std::fabs(moment - std::trunc(moment)) * 86400000) / 1000;
            break;
        case TCellType::ctBoolean:
            if (field && !field->IsNull())
                number = field->AsBoolean() ? 1 : 0;
            else if (text == DataFormats.BooleanTrue || text == "True")
                number = 1;
            else if (text == DataFormats.BooleanFalse || text == "False")
                number = 0;
            break;
        default:
            break;
        }
    }
    EmitNumber(number, variable.Kind == TCellType::ctInteger || variable.Kind == TCellType::ctBoolean);
}

void TKVExportToSPSS::WriteFileEnd()
{
    TKVExportToCellFile::WriteFileEnd();
    FlushBlock(true);
    std::string end(8, '\0');
    end[0] = char(kEndOfData);
    WriteString(end);
    // The header announced the records before any was refused or cancelled.
    if (OutputStream) {
        std::string count;
        AppendInt32(count, casesWritten_);
        OutputStream->WriteAt(headerAt_ + 80, count);
    }
}

} // namespace tavix::exporter
