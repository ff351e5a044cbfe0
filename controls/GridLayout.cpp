// The column layout in the registry store, value by value.
#include "controls/GridLayout.h"

#include "controls/KVDBGrid.h"
#include "platform/sys/Registry.h"
#include "platform/ui/FontSpec.h"

#include <algorithm>
#include <optional>

namespace tavix::controls {

using namespace tavix::ui;
using tavix::db::TAlignment;
using tavix::sys::Registry;

namespace {

// Writes a grid's columns to the registry as comma-separated texts and rebuilds the columns from
// them. Under the section's key, Count gives the number of columns; column i has its main fields
// in value "i", its styles in "i_Title" and "i_Data", and the enhanced grid's extras in "i_Sort".
// Loading takes the fields off the front one by one with NextLayoutToken, so saving and loading
// must keep the same field order. Missing or unreadable numbers fall back to a default or to the
// column's present setting.
std::string Utf8(const QString& text)
{
    return text.toStdString();
}

// A value with a comma goes between double quotes (quotes inside are kept as they are).
QString Quoted(const QString& value)
{
    return value.contains(',') ? '"' + value + '"' : value;
}

// The store keeps no line breaks: a caption's breaks are written as "|".
QString CaptionText(QString caption)
{
    caption.replace("\r\n", "|").replace('\r', '|').replace('\n', '|');
    return caption;
}

QString FontPart(const TFont& font)
{
    TFontSpec spec = FromQFont(font, TFontSpec{});
    // The colour belongs to TFont and is not part of a QFont, so it is added to the spec
    // separately.
    spec.Color = FromQColor(font.Color());
    return FontText(spec);
}

// The order is font, colour, alignment; ReadStyleText depends on it.
QString StyleText(const TFont& font, const QColor& color, TAlignment alignment)
{
    return FontPart(font) + ',' + QString::number(FromQColor(color)) + ',' + QString::number(int(alignment));
}

// The empty result tells unreadable text apart from a stored 0, so callers can keep what they
// have.
std::optional<int> Number(const QString& text)
{
    bool ok = false;
    int value = text.trimmed().toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

int NumberOr(const QString& text, int fallback)
{
    return Number(text).value_or(fallback);
}

// Reads a font text followed by a colour and an alignment into the given
// font, colour and alignment, each kept when its field is missing or wrong.
void ReadStyleText(const QString& text, TFont& font, QColor& color, TAlignment& alignment)
{
    if (!text.contains(','))
        return;
    // Reading starts from the present font, so fields that the text lacks keep their values and a
    // comparison shows whether something was read.
    TFontSpec spec = FromQFont(font, TFontSpec{});
    spec.Color = FromQColor(font.Color());
    TFontSpec read = spec;
    bool complete = false;
    QString rest = ReadFontText(text, read, complete);
    if (!(read == spec)) {
        // When the colour is unchanged the original one is kept instead of being converted to a
        // number and back.
        TFont parsed(ToQFont(read), read.Color == spec.Color ? font.Color() : ToQColor(read.Color));
        font = parsed;
    }
    // After an incomplete font text the remainder cannot be relied on to start with the colour.
    if (!complete)
        return;
    int comma = rest.indexOf(',');
    if (comma < 0)
        return;
    // The two fields are judged separately: a remainder of "255,2" sets both, "255,7" sets the
    // colour and keeps the alignment, and "x,2" sets just the alignment.
    if (auto value = Number(rest.left(comma)))
        color = ToQColor(*value);
    if (auto value = Number(rest.mid(comma + 1)); value && *value >= 0 && *value <= 2)
        alignment = TAlignment(*value);
}

QString ReadValue(const Registry& registry, const QString& name)
{
    return QString::fromStdString(registry.ReadString(Utf8(name)));
}

std::string KeyPath(const QString& key, const QString& section)
{
    QString path = key;
    // Leading backslashes are removed and one is put back, so "Software\App" and "\Software\App"
    // lead to the same key.
    while (path.startsWith('\\'))
        path.remove(0, 1);
    return Utf8('\\' + path + '\\' + section);
}

} // namespace

// Takes the first field off the text and leaves the rest in it. From "a,b",5 with its quotes, the
// closing quote is at index 4 and the comma search starts there, so the field is a,b and 5
// remains. Once the text is used up, further calls return empty strings, which is how short
// entries reach their defaults.
QString NextLayoutToken(QString& text)
{
    if (text.isEmpty())
        return {};
    int start = 0;
    bool quoted = text.startsWith('"');
    if (quoted)
        start = 1;
    int end = start;
    if (quoted) {
        int close = text.indexOf('"', start);
        // Without a closing quote the rest of the text becomes the field.
        end = close < 0 ? int(text.size()) : close;
    }
    int comma = text.indexOf(',', end);
    QString token = comma < 0 ? text.mid(start) : text.mid(start, comma - start);
    text = comma < 0 ? QString() : text.mid(comma + 1);
    if (token.endsWith('"'))
        token.chop(1);
    return token;
}

void SaveGridLayout(TCustomDBGrid& grid, const QString& key, const QString& section)
{
    Registry registry;
    SaveGridLayout(grid, key, section, registry);
}

void SaveGridLayout(TCustomDBGrid& grid, const QString& key, const QString& section, Registry& registry)
{
    registry.SetRootKey(tavix::sys::HKEY_CURRENT_USER);
    // The key is created if it does not exist yet; failure is reported before a value is written.
    if (!registry.OpenKey(KeyPath(key, section), true))
        throw tavix::sys::ERegistryException("Failed to create key " + Utf8(key + '\\' + section));
    TDBGridColumns& columns = grid.Columns();
    bool enhanced = dynamic_cast<TKVDBGrid*>(&grid) != nullptr;
    // Loading stops at Count, so values left from an earlier layout with more columns are not
    // read.
    registry.WriteString("Count", std::to_string(columns.Count()));
    for (int i = 0; i < columns.Count(); ++i) {
        TColumn& column = *columns.Items(i);
        QString name = QString::number(i);
        // A column might be stored as NAME,80,"Last, first",R. The caption is quoted because it
        // may contain a comma; the last field is empty unless the column is read-only.
        QString main = column.FieldName() + ',' + QString::number(column.Width()) + ',' +
                       Quoted(CaptionText(column.Title().Caption())) + ',' + (column.ReadOnly() ? "R" : "");
        registry.WriteString(Utf8(name), Utf8(main));
        registry.WriteString(Utf8(name + "_Title"),
                             Utf8(StyleText(column.Title().Font(), column.Title().Color(), column.Title().Alignment())));
        registry.WriteString(Utf8(name + "_Data"), Utf8(StyleText(column.Font(), column.Color(), column.Alignment())));
        auto* kv = dynamic_cast<TKVDBColumn*>(&column);
        // The extras need both an enhanced grid and an enhanced column.
        if (!kv || !enhanced)
            continue;
        QString footer = QString::fromStdString(tavix::sys::VarToStr(kv->FooterValue()));
        QString sort = QString::number(int(kv->SortType())) + ',' + Quoted(kv->SortCaption()) + ',' +
                       QString::number(kv->BandIndex()) + ',' + QString::number(int(kv->InplaceEditor())) + ',' +
                       Quoted(footer) + ',' + QString::number(int(kv->FooterType())) + ',' +
                       QString::number(kv->Tag());
        registry.WriteString(Utf8(name + "_Sort"), Utf8(sort));
    }
    registry.CloseKey();
}

void LoadGridLayout(TCustomDBGrid& grid, const QString& key, const QString& section)
{
    Registry registry;
    LoadGridLayout(grid, key, section, registry);
}

// Replaces the grid's columns with the stored ones. If the key is missing or Count is not a
// positive number, the present columns stay as they are.
void LoadGridLayout(TCustomDBGrid& grid, const QString& key, const QString& section, Registry& registry)
{
    auto* enhanced = dynamic_cast<TKVDBGrid*>(&grid);
    // The earlier state is remembered, so a load that runs inside another one does not end the
    // outer loading state.
    bool wasLoading = enhanced && enhanced->Loading();
    grid.BeginLayout();
    if (enhanced)
        enhanced->SetLoading(true);
    // Undoes the loading flag and the layout lock in one place for both the normal and the failing
    // path.
    auto release = [&] {
        if (enhanced)
            enhanced->SetLoading(wasLoading);
        grid.EndLayout();
    };
    try {
        registry.SetRootKey(tavix::sys::HKEY_CURRENT_USER);
        int count = 0;
        if (registry.OpenKeyReadOnly(KeyPath(key, section)))
            count = NumberOr(ReadValue(registry, "Count"), 0);
        if (count > 0) {
            TDBGridColumns& columns = grid.Columns();
            // Cleared only once a stored count is known, so an empty store does not cost the grid
            // its columns.
            columns.Clear();
            for (int i = 0; i < count; ++i) {
                QString name = QString::number(i);
                QString text = ReadValue(registry, name);
                // A missing entry is skipped, so the grid can end up with fewer columns than
                // Count.
                if (text.isEmpty())
                    continue;
                TColumn& column = *columns.Add();
                column.SetFieldName(NextLayoutToken(text));
                // An unreadable width becomes 64. A negative one, such as -1, hides the column and
                // is not set as its width.
                int width = NumberOr(NextLayoutToken(text), 64);
                if (width < 0)
                    column.SetVisible(false);
                else
                    column.SetWidth(width);
                column.Title().SetCaption(NextLayoutToken(text));
                if (NextLayoutToken(text).contains('R'))
                    column.SetReadOnly(true);

                if (QString title = ReadValue(registry, name + "_Title"); !title.isEmpty()) {
                    TFont font = column.Title().Font();
                    QColor color = column.Title().Color();
                    TAlignment alignment = column.Title().Alignment();
                    ReadStyleText(title, font, color, alignment);
                    // Each setter is called only for a value that differs, so a column whose
                    // stored style matches its present one is left untouched.
                    if (!(font == column.Title().Font()))
                        column.Title().SetFont(font);
                    if (color != column.Title().Color())
                        column.Title().SetColor(color);
                    if (alignment != column.Title().Alignment())
                        column.Title().SetAlignment(alignment);
                }
                if (QString data = ReadValue(registry, name + "_Data"); !data.isEmpty()) {
                    TFont font = column.Font();
                    QColor color = column.Color();
                    TAlignment alignment = column.Alignment();
                    ReadStyleText(data, font, color, alignment);
                    if (!(font == column.Font()))
                        column.SetFont(font);
                    if (color != column.Color())
                        column.SetColor(color);
                    if (alignment != column.Alignment())
                        column.SetAlignment(alignment);
                }
                auto* kv = dynamic_cast<TKVDBColumn*>(&column);
                // A plain column gives an empty text here, so kv is not null inside the block
                // below.
                QString sort = kv ? ReadValue(registry, name + "_Sort") : QString();
                if (!sort.isEmpty()) {
                    // Clamping keeps the number within the range used here: 7 becomes 2, and
                    // unreadable text becomes 0.
                    kv->SetSortType(TKVSortType(std::clamp(NumberOr(NextLayoutToken(sort), 0), 0, 2)));
                    kv->SetSortCaption(NextLayoutToken(sort));
                    kv->SetBandIndex(NumberOr(NextLayoutToken(sort), 0));
                    kv->SetInplaceEditor(TKVInplaceEditorType(NumberOr(NextLayoutToken(sort), 0)));
                    // The footer value was stored as text and comes back as a text value, whatever
                    // type it had when saved.
                    kv->SetFooterValue(tavix::sys::Variant(Utf8(NextLayoutToken(sort))));
                    kv->SetFooterType(TKVFooterType(std::clamp(NumberOr(NextLayoutToken(sort), 0), 0, 5)));
                    kv->SetTag(NumberOr(NextLayoutToken(sort), 0));
                }
            }
        }
        registry.CloseKey();
    } catch (...) {
        release();
        throw;
    }
    release();
    // Called after release, so the enhanced grid responds once to the finished set of columns,
    // with its earlier loading state restored.
    if (enhanced)
        enhanced->LayoutChanged();
}

} // namespace tavix::controls
