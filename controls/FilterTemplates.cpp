// The template window and the template files' two sections. Files are found
// by their extension in either letter case; names typed by the user must not
// lead out of the program folder.
#include "controls/FilterTemplates.h"

#include "platform/sys/DateTime.h"
#include "platform/sys/FormatDateTime.h"
#include "platform/sys/IniFile.h"
#include "platform/sys/ProgramFolder.h"
#include "platform/sys/StrConv.h"
#include "platform/ui/Dialogs.h"

#include <QCheckBox>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>

#include <algorithm>
#include <filesystem>
#include <unordered_map>
#include <vector>

namespace tavix::controls {

namespace {

// A template file is an ini file with two sections: Main holds the dates, the description and the
// protect flag, Filter holds the conditions. Saving the conditions erases and rewrites Filter, so
// Main survives it.
constexpr const char* MainSection = "Main";
constexpr const char* FilterSection = "Filter";
constexpr const char* TemplateExtension = ".kvf";
// The item text in the list lacks the extension, so the full file name, with its extension in its
// own letter case, is kept under this role.
constexpr int FileNameRole = Qt::UserRole;

QString FromUtf8(const std::string& text) { return QString::fromStdString(text); }
std::string ToUtf8(const QString& text) { return text.toStdString(); }

// The 4 is the length of the extension with its dot. A name that is nothing but ".kvf" is refused,
// because the list would show it with an empty text.
bool HasTemplateExtension(const std::string& name)
{
    if (name.size() <= 4)
        return false;
    const std::string tail = name.substr(name.size() - 4);
    return QString::fromStdString(tail).compare(QLatin1String(TemplateExtension), Qt::CaseInsensitive) == 0;
}

// The template files of a folder, sorted by name as the list shows them.
std::vector<std::string> TemplateFiles(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    // With the error code given, a folder that cannot be opened yields an empty range, and so an
    // empty list instead of an exception.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        // When the type cannot be determined, is_directory answers false and the entry stays in
        // the list.
        std::error_code typeError;
        if (HasTemplateExtension(name) && !entry.is_directory(typeError))
            names.push_back(name);
    }
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        // Names that differ only in letter case compare equal here, so the plain comparison breaks
        // the tie and keeps their order the same from one refresh to the next.
        const int order = QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive);
        return order != 0 ? order < 0 : a < b;
    });
    return names;
}

bool IsProtected(const std::string& fileName)
{
    try {
        return tavix::sys::IniFile(fileName).ReadBool(MainSection, "Protect", false);
    } catch (const std::exception&) {
        return false; // an unreadable file is listed, and fails when it is chosen
    }
}

// A page with a folded corner, 28 x 32; the protected one carries a padlock.
QIcon TemplatePicture(bool locked)
{
    QPixmap picture(28, 32);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPolygon page({{4, 1}, {18, 1}, {25, 8}, {25, 30}, {4, 30}});
    painter.setPen(QPen(Qt::darkGray, 1));
    painter.setBrush(Qt::white);
    painter.drawPolygon(page);
    painter.drawPolyline(QPolygon({{18, 1}, {18, 8}, {25, 8}}));
    painter.setPen(QPen(QColor(0, 90, 170), 1));
    for (int y = 12; y <= 24; y += 4)
        painter.drawLine(8, y, 21, y);
    if (locked) {
        painter.setPen(QPen(QColor(120, 80, 0), 2));
        painter.setBrush(Qt::NoBrush);
        // Qt measures arcs in sixteenths of a degree, counter-clockwise from three o'clock, so 0
        // to 180 * 16 draws the upper half: the shackle above the padlock's body.
        painter.drawArc(QRect(13, 15, 9, 10), 0, 180 * 16);
        painter.setPen(QPen(QColor(120, 80, 0), 1));
        painter.setBrush(QColor(230, 170, 30));
        painter.drawRect(11, 20, 13, 10);
    }
    // Painting has to end before the pixmap is copied into the icon.
    painter.end();
    return QIcon(picture);
}

// Packs a description of several lines into one ini value; UnescapeDescription reverses it. A
// backslash is doubled, a line end becomes \n, and a blank or tab becomes \s or \t only as the
// first or last character. Two leading blanks therefore give "\s " and the second one is shielded
// by the first.
QString EscapeDescription(const QString& text)
{
    QString result;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        const bool atEnd = i == 0 || i == text.size() - 1;
        if (c == QLatin1Char('\\'))
            result += QStringLiteral("\\\\");
        else if (c == QLatin1Char('\r')) {
            // CR LF, a lone CR and a lone LF all give a single \n, so reading back yields plain LF
            // line ends.
            result += QStringLiteral("\\n");
            if (i + 1 < text.size() && text[i + 1] == QLatin1Char('\n'))
                ++i;
        } else if (c == QLatin1Char('\n'))
            result += QStringLiteral("\\n");
        // A profile value loses its blanks at either end.
        else if (atEnd && c == QLatin1Char(' '))
            result += QStringLiteral("\\s");
        else if (atEnd && c == QLatin1Char('\t'))
            result += QStringLiteral("\\t");
        else
            result += c;
    }
    return result;
}

// Works in one pass from left to right, so a doubled backslash followed by n gives a backslash and
// the letter n, not a line break. Successive replacements over the whole text would mix up the
// two.
QString UnescapeDescription(const QString& text)
{
    QString result;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept as it is. An unknown pair
        // such as \x also keeps both its characters.
        if (text[i] != QLatin1Char('\\') || i + 1 == text.size()) {
            result += text[i];
            continue;
        }
        const QChar next = text[++i];
        if (next == QLatin1Char('n'))
            result += QLatin1Char('\n');
        else if (next == QLatin1Char('s'))
            result += QLatin1Char(' ');
        else if (next == QLatin1Char('t'))
            result += QLatin1Char('\t');
        else if (next == QLatin1Char('\\'))
            result += QLatin1Char('\\');
        else
            result += QLatin1Char('\\') + next;
    }
    return result;
}

void ShowInvalidName()
{
    tavix::ui::MessageDlg(QStringLiteral("The template name cannot hold \"/\", \"\\\", \"..\" or control characters."),
                          tavix::ui::TMsgDlgType::mtError, {tavix::ui::TMsgDlgBtn::mbOK});
}

} // namespace

// Accepted names are appended to the program folder as they stand, hence the ban on separators.
// Two dots in a row are refused anywhere, so "a..b" fails too, while a single dot is allowed.
bool IsValidTemplateName(const QString& name)
{
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) ||
        name.contains(QStringLiteral("..")))
        return false;
    return std::none_of(name.begin(), name.end(), [](QChar c) { return c.category() == QChar::Other_Control; });
}

void WriteTemplateDescription(const std::string& fileName, const QString& description)
{
    tavix::sys::IniFile file(fileName);
    file.WriteString(MainSection, "Description", ToUtf8(EscapeDescription(description)));
    // The flag tells ReadTemplateDescription that the value is escaped. Without it a value such as
    // C:\new is returned unchanged instead of having its \n turned into a line break.
    file.WriteBool(MainSection, "DescriptionEscaped", true);
}

QString ReadTemplateDescription(const std::string& fileName)
{
    tavix::sys::IniFile file(fileName);
    const QString value = FromUtf8(file.ReadString(MainSection, "Description", ""));
    return file.ReadBool(MainSection, "DescriptionEscaped", false) ? UnescapeDescription(value) : value;
}

void WriteFilterTemplate(const std::string& fileName, const TKVFilterBuilder& builder)
{
    tavix::sys::IniFile file(fileName);
    // Without the erase, saving two conditions over a template of five would leave the keys
    // numbered 2 to 4 behind, and ReadFilterTemplate would load them as further conditions.
    file.EraseSection(FilterSection);
    int index = 0;
    for (const TKVFilterEntry& entry : builder.Entries()) {
        const std::string number = std::to_string(index++);
        // The four keys of an entry must be written in this order, since ReadFilterTemplate goes
        // by their position: link, field, condition, value. The field is stored by name and the
        // condition by its number.
        file.WriteString(FilterSection, "AndOr" + number, entry.Caption == "AND" ? "AND" : "OR");
        file.WriteString(FilterSection, "Field" + number, builder.Fields.at(entry.Field).FieldName);
        file.WriteInteger(FilterSection, "Condition" + number, FindConditionCaption(entry.ConditionCaption));
        file.WriteString(FilterSection, "Value" + number, entry.Value);
    }
}

// Collects the key names in file order and the values by case-folded name, then turns each run of
// four keys into one condition. The file is read completely before the builder is cleared, so a
// failure to read it leaves the present conditions in place.
void ReadFilterTemplate(const std::string& fileName, TKVFilterBuilder& builder)
{
    tavix::sys::IniFile file(fileName);
    // One read of the section; a key named twice reads as its first line, as
    // a profile file reads it.
    std::vector<std::string> names;
    std::unordered_map<std::string, std::string> values;
    for (const std::string& line : file.ReadSectionValues(FilterSection)) {
        // A line without "=" still counts as a key with an empty value, so it takes up a place in
        // its group of four.
        const size_t equals = line.find('=');
        const std::string name = line.substr(0, equals);
        names.push_back(name);
        // emplace does not overwrite an existing key, which is what makes the first line win. The
        // repeated name is still in names and so still fills a place.
        values.emplace(ToUtf8(FromUtf8(name).toCaseFolded()),
                       equals == std::string::npos ? std::string() : line.substr(equals + 1));
    }
    auto valueOf = [&values](const std::string& name) { return values[ToUtf8(FromUtf8(name).toCaseFolded())]; };

    builder.Clear();
    // Only the places of the keys count, not their names.
    for (size_t group = 0; group + 4 <= names.size(); group += 4) {
        // Anything but exactly "AND" reads as OR. Keys left over after the last full group are
        // ignored: ten keys give two conditions and the last two are dropped.
        const bool isAnd = valueOf(names[group]) == "AND";
        const int field = builder.FindFieldEntry(valueOf(names[group + 1]));
        int condition = tavix::sys::StrToIntDef(valueOf(names[group + 2]), 0);
        // A number that is no valid condition falls back to the first one, as does text that is no
        // number.
        if (condition < 0 || condition >= FilterConditionCount)
            condition = 0;
        // The -1 asks for a new entry at the end, which keeps the conditions in file order.
        builder.StoreCondition(-1, valueOf(names[group + 3]), condition, field, isAnd);
    }
}

// Runs the window and hands back the full path of the chosen template. False, with an empty
// fileName, means cancelled, an invalid name or a protected target. In save mode it also updates
// the Main section; the conditions are left to WriteFilterTemplate.
bool SelectFilterTemplate(bool saveMode, QString& fileName)
{
    fileName.clear();
    TfrmFilterFileDialog window(saveMode);
    if (tavix::ui::Execute(window) != tavix::ui::TModalResult::mrOk)
        return false;
    const QString chosen = window.ChosenFileName();
    if (chosen.isEmpty()) {
        ShowInvalidName();
        return false;
    }
    if (saveMode) {
        const std::string path = ToUtf8(chosen);
        tavix::sys::IniFile file(path);
        // This is tested before the first write, so a protected template keeps its dates and
        // description. A file that does not exist yet reads as unprotected.
        if (file.ReadBool(MainSection, "Protect", false)) {
            tavix::ui::MessageDlg(QStringLiteral("File is protected!"), tavix::ui::TMsgDlgType::mtError,
                                  {tavix::ui::TMsgDlgBtn::mbOK});
            return false;
        }
        const std::string today = tavix::sys::DateToStr(tavix::sys::Date());
        // The first save sets Create; later saves find it filled, leave it alone and set Modify
        // instead.
        if (!file.ReadString(MainSection, "Create", "").empty())
            file.WriteString(MainSection, "Modify", today);
        else
            file.WriteString(MainSection, "Create", today);
        WriteTemplateDescription(path, window.memoDescription->toPlainText());
        // The new flag does not hinder the save in progress, as the test above has already passed;
        // it takes effect the next time this template is chosen for saving.
        file.WriteBool(MainSection, "Protect", window.cbProtect->isChecked());
    }
    fileName = chosen;
    return true;
}

TfrmFilterFileDialog::TfrmFilterFileDialog(bool saveMode, QWidget* parent) : QDialog(parent), FSaveMode(saveMode)
{
    setObjectName(QStringLiteral("frmFilterFileDialog"));
    setWindowTitle(QStringLiteral("Filter template dialog"));
    setFixedSize(500, 298);
    img[0] = TemplatePicture(false);
    img[1] = TemplatePicture(true);

    lvTemplate = new QListWidget(this);
    lvTemplate->setObjectName(QStringLiteral("lvTemplate"));
    lvTemplate->setGeometry(8, 8, 236, 230);
    lvTemplate->setViewMode(QListView::IconMode);
    lvTemplate->setIconSize(QSize(28, 32));
    lvTemplate->setMovement(QListView::Static);
    lvTemplate->setResizeMode(QListView::Adjust);
    lvTemplate->setWordWrap(true);
    lvTemplate->setSelectionMode(QAbstractItemView::SingleSelection);
    // Key releases in the list are handled by eventFilter.
    lvTemplate->installEventFilter(this);

    gbDescription = new QGroupBox(QStringLiteral("Description"), this);
    gbDescription->setObjectName(QStringLiteral("gbDescription"));
    gbDescription->setGeometry(252, 8, 240, 200);
    lblDescription = new QLabel(gbDescription);
    lblDescription->setObjectName(QStringLiteral("lblDescription"));
    lblDescription->setGeometry(8, 15, 224, 28);
    lblDescription->setWordWrap(true);
    QFont bold = lblDescription->font();
    bold.setBold(true);
    lblDescription->setFont(bold);
    memoDescription = new QPlainTextEdit(gbDescription);
    memoDescription->setObjectName(QStringLiteral("memoDescription"));
    memoDescription->setFrameShape(QFrame::NoFrame);
    cbProtect = new QCheckBox(QStringLiteral("Protect for rewrite"), gbDescription);
    cbProtect->setObjectName(QStringLiteral("cbProtect"));
    cbProtect->setGeometry(8, 172, 224, 20);

    lblFileName = new QLabel(QStringLiteral("File name"), this);
    lblFileName->setObjectName(QStringLiteral("lblFileName"));
    lblFileName->setGeometry(8, 244, 236, 16);
    edFileName = new QLineEdit(this);
    edFileName->setObjectName(QStringLiteral("edFileName"));
    edFileName->setGeometry(8, 262, 236, 24);

    btnOk = new QPushButton(QStringLiteral("&OK"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setGeometry(332, 262, 75, 25);
    btnOk->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("&Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setGeometry(417, 262, 75, 25);

    // Save mode edits the description on white; load mode shows it read-only
    // below the dates.
    const int top = saveMode ? 15 : 43;
    // The lower edge stays at 165 in both modes, just above the check box: 15 + 150 when saving,
    // 43 + 122 when loading.
    memoDescription->setGeometry(8, top, 224, 165 - top);
    memoDescription->setReadOnly(!saveMode);
    QPalette palette = memoDescription->palette();
    palette.setColor(QPalette::Base, saveMode ? QColor(Qt::white) : palette.color(QPalette::Button));
    memoDescription->setPalette(palette);
    lblFileName->setVisible(saveMode);
    edFileName->setVisible(saveMode);
    cbProtect->setVisible(saveMode);

    connect(lvTemplate, &QListWidget::itemSelectionChanged, this, [this] { lvTemplateClick(); });
    // Clicking the item that is already selected changes no selection, so this second connection
    // is needed to bring its name back after the user has typed another one.
    connect(lvTemplate, &QListWidget::itemClicked, this, [this] { lvTemplateClick(); });
    connect(lvTemplate, &QListWidget::itemDoubleClicked, this, [this] {
        if (btnOk->isEnabled())
            btnOkClick();
    });
    // textEdited reports typing only, not setText, so filling in the name from the list does not
    // pass through here; lvTemplateClick sets the button itself.
    connect(edFileName, &QLineEdit::textEdited, this,
            [this](const QString& text) { btnOk->setEnabled(!text.isEmpty()); });
    connect(btnOk, &QPushButton::clicked, this, [this] { btnOkClick(); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TfrmFilterFileDialog::~TfrmFilterFileDialog() = default;

// Rebuilds the list from the folder, on show and when the window becomes active again, so that
// files added or removed meanwhile are noticed.
void TfrmFilterFileDialog::RefreshTemplates()
{
    // File names are appended to FFolder without a separator, here and in the other methods, so
    // the program folder has to end in one.
    FFolder = FromUtf8(tavix::sys::ProgramFolder());
    const std::string folder = ToUtf8(FFolder);
    // Clearing and filling the list would otherwise report selection changes and run
    // lvTemplateClick on a half-built list.
    const QSignalBlocker blocker(lvTemplate);
    lvTemplate->clear();
    for (const std::string& name : TemplateFiles(folder)) {
        const QString fileName = FromUtf8(name);
        // Passing the list as parent adds the item and gives the list ownership, so clear()
        // deletes it. chopped(4) drops the extension.
        auto* item = new QListWidgetItem(img[IsProtected(folder + name) ? 1 : 0], fileName.chopped(4), lvTemplate);
        item->setData(FileNameRole, fileName);
    }
    memoDescription->clear();
    btnOk->setEnabled(false);
}

void TfrmFilterFileDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    RefreshTemplates();
}

void TfrmFilterFileDialog::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    if (event->type() != QEvent::ActivationChange || !isVisible())
        return;
    // The first activation follows the show, which has filled the list already.
    if (!isActiveWindow())
        FDeactivated = true;
    else if (FDeactivated) {
        FDeactivated = false;
        RefreshTemplates();
    }
}

bool TfrmFilterFileDialog::eventFilter(QObject* watched, QEvent* event)
{
    // Keyboard use may move the current item or toggle its selection, so the details are refreshed
    // after each key. The event is then passed on and not consumed.
    if (watched == lvTemplate && event->type() == QEvent::KeyRelease)
        lvTemplateClick();
    return QDialog::eventFilter(watched, event);
}

// Brings the description, the dates and the OK button in line with the selection. The name goes
// into edFileName even in load mode, where that box is hidden, because ChosenFileName reads the
// result from there.
void TfrmFilterFileDialog::lvTemplateClick()
{
    memoDescription->clear();
    lblDescription->clear();
    QListWidgetItem* item = lvTemplate->currentItem();
    // The current item can be unselected, so both are tested. With nothing selected, a typed name
    // alone keeps OK enabled.
    const bool selected = item && item->isSelected();
    btnOk->setEnabled(selected || !edFileName->text().isEmpty());
    if (!selected)
        return;
    edFileName->setText(item->text());
    const std::string path = ToUtf8(FFolder + item->data(FileNameRole).toString());
    // This runs from Qt signals and the event filter, which exceptions must not cross, so a file
    // that cannot be read shows its error in place of the dates.
    try {
        tavix::sys::IniFile file(path);
        lblDescription->setText(QStringLiteral("Created: %1\nModified: %2")
                                    .arg(FromUtf8(file.ReadString(MainSection, "Create", "")),
                                         FromUtf8(file.ReadString(MainSection, "Modify", ""))));
        memoDescription->setPlainText(ReadTemplateDescription(path));
    } catch (const std::exception& error) {
        lblDescription->setText(FromUtf8(error.what()));
    }
}

void TfrmFilterFileDialog::btnOkClick()
{
    // Checking before accept() keeps the window open, so the user can correct the name without
    // starting again.
    if (!IsValidTemplateName(edFileName->text())) {
        ShowInvalidName();
        return;
    }
    accept();
}

// Turns the name in the box into a full path, or an empty string when the name is invalid. A
// listed file supplies its real name, so "sales" finds "sales.KVF"; an unlisted name gets ".kvf"
// added.
QString TfrmFilterFileDialog::ChosenFileName() const
{
    const QString name = edFileName->text();
    if (!IsValidTemplateName(name))
        return {};
    // A listed file named in another letter case is the same template, as on
    // the file systems the templates come from.
    QString existing;
    for (int row = 0; row < lvTemplate->count(); ++row) {
        const QListWidgetItem* item = lvTemplate->item(row);
        if (item->text() == name)
            return FFolder + item->data(FileNameRole).toString();
        // The first match that differs only in case is remembered while the search goes on,
        // because an exact match further down takes precedence. With "Sales" and "sales" listed,
        // typing "sales" picks the second and "SALES" the first.
        if (existing.isEmpty() && item->text().compare(name, Qt::CaseInsensitive) == 0)
            existing = item->data(FileNameRole).toString();
    }
    return FFolder + (existing.isEmpty() ? name + QLatin1String(TemplateExtension) : existing);
}

} // namespace tavix::controls
