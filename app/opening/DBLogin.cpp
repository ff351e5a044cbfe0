// The login dialog: the panels of each access layer, the alias and folder
// behaviour, and the write-back of the confirmed choice.
#include "app/opening/DBLogin.h"

#include "app/opening/ADOConnEdit.h"
#include "app/log/Application.h"
#include "platform/access/driverpack/Protocols.h"
#include "platform/sys/Exception.h"
#include "platform/ui/Dialogs.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace tavix::app {

namespace {

// Offers one login window for several access layers and writes the confirmed choice back into the
// caller's variables. The entry picked in cbDBType gives a kind from 0 to 7; rbBDEClick shows the
// panels for that kind and fills their lists when first needed, and ExecuteDBLogin reads the
// result from the matching fields. The lists come from the providers held in LoginLists. The order
// of the first seven entries, the kind numbers and the cases in each switch have to stay in step.
constexpr int ReOpenWidth = 16; // the width of the imgReOpen picture

// Draws an entry's picture at 1 pixel from the left and top and its text
// after the picture.
class TEntryDelegate : public QStyledItemDelegate {
public:
    // The picture is fetched through the callback at each paint, so it follows the entry's current
    // text and not a stored icon.
    TEntryDelegate(std::function<QIcon(int row)> image, int textLeft, QObject* parent)
        : QStyledItemDelegate(parent), FImage(std::move(image)), FTextLeft(textLeft) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const bool selected = option.state & QStyle::State_Selected;
        painter->fillRect(option.rect, option.palette.brush(selected ? QPalette::Highlight : QPalette::Base));
        FImage(index.row()).paint(painter, QRect(option.rect.topLeft() + QPoint(1, 1), QSize(16, 16)));
        painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
        painter->drawText(option.rect.adjusted(FTextLeft, 2, 0, 0), Qt::AlignLeft | Qt::AlignTop,
            index.data(Qt::DisplayRole).toString());
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        // The width grows by the room the picture takes; 18 pixels hold a 16-pixel picture with
        // one pixel above and below.
        return {size.width() + FTextLeft, std::max(size.height(), 18)};
    }

private:
    std::function<QIcon(int row)> FImage;
    int FTextLeft;
};

QComboBox* NewCombo(QWidget* parent, const char* name, bool editable, bool sorted)
{
    auto* combo = new QComboBox(parent);
    combo->setObjectName(name);
    combo->setEditable(editable);
    if (sorted)
        combo->setInsertPolicy(QComboBox::InsertAlphabetically);
    return combo;
}

QLineEdit* NewEdit(QWidget* parent, const char* name)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    return edit;
}

void FillSorted(QComboBox* combo, QStringList items)
{
    // A combo box does not sort items added by code, so they are sorted here first.
    items.sort(Qt::CaseInsensitive);
    combo->addItems(items);
    // Adding items to an empty box selects the first one. That is undone, because ExecuteDBLogin
    // takes an index of 0 or more as the user's choice.
    combo->setCurrentIndex(-1);
}

// A layer whose library is missing reports it and offers an empty list;
// the other layers stay usable.
QStringList Provided(const std::function<QStringList()>& provider)
{
    try {
        // A provider that was not installed gives an empty list without any report.
        return provider ? provider() : QStringList();
    } catch (...) {
        HandleException(nullptr, std::current_exception());
        return {};
    }
}

} // namespace

TLoginLists& LoginLists()
{
    // One set of providers serves all login dialogs; it is returned by reference so that start-up
    // code can fill it in.
    static TLoginLists lists;
    return lists;
}

std::uint8_t LoginKindOfEntry(int index)
{
    // Entry 3 is kind 3, while entry 12 is kind 7 like the other driver protocols. No selection
    // (-1) also gives 7.
    return index >= 0 && index < 8 ? static_cast<std::uint8_t>(index) : std::uint8_t(7);
}

TfrmDBLogin::TfrmDBLogin(QWidget* parent) : QDialog(parent)
{
    setObjectName("frmDBLogin");
    setWindowTitle("Database Login");
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    QStyle* style = QApplication::style();
    // The positions, 0 to 10, are the numbers EntryImage returns, so a picture can be moved only
    // together with that method.
    FImgDBs = ui::TImageList({style->standardIcon(QStyle::SP_DriveHDIcon), style->standardIcon(QStyle::SP_DriveNetIcon),
        style->standardIcon(QStyle::SP_ComputerIcon), style->standardIcon(QStyle::SP_DriveCDIcon),
        style->standardIcon(QStyle::SP_DirIcon), style->standardIcon(QStyle::SP_DriveFDIcon),
        style->standardIcon(QStyle::SP_FileIcon), style->standardIcon(QStyle::SP_DesktopIcon),
        style->standardIcon(QStyle::SP_FileDialogDetailedView), style->standardIcon(QStyle::SP_FileDialogListView),
        style->standardIcon(QStyle::SP_FileDialogInfoView)});
    FImgDB = style->standardIcon(QStyle::SP_DirLinkIcon);

    auto* layout = new QVBoxLayout(this);
    auto* top = new QFormLayout;
    lblDBType = new QLabel("Database engine/type:", this);
    lblDBType->setObjectName("lblDBType");
    cbDBType = NewCombo(this, "cbDBType", false, false);
    cbDBType->setItemDelegate(new TEntryDelegate([this](int row) { return FImgDBs.Icon(EntryImage(row)); },
        ReOpenWidth + 4, cbDBType));
    top->addRow(lblDBType, cbDBType);
    layout->addLayout(top);

    pnlBDE = new QWidget(this);
    pnlBDE->setObjectName("pnlBDE");
    auto* bde = new QFormLayout(pnlBDE);
    lblAlias = new QLabel("BDE alias:", pnlBDE);
    cbAlias = NewCombo(pnlBDE, "cbAlias", false, true);
    cbAlias->setProperty("Tag", 1);
    cbAlias->setItemDelegate(new TEntryDelegate([this](int) { return FImgDB; }, 16 + 4, cbAlias));
    bde->addRow(lblAlias, cbAlias);
    auto* directoryRow = new QHBoxLayout;
    edDirectory = NewEdit(pnlBDE, "edDirectory");
    btnDirectory = new QPushButton("...", pnlBDE);
    btnDirectory->setObjectName("btnDirectory");
    directoryRow->addWidget(edDirectory);
    directoryRow->addWidget(btnDirectory);
    bde->addRow("Database path:", directoryRow);
    lblIBDialect = new QLabel("SQL Dialect:", pnlBDE);
    edIBDialect = NewEdit(pnlBDE, "edIBDialect");
    edIBDialect->setText("1");
    bde->addRow(lblIBDialect, edIBDialect);
    lblIBDialect->hide();
    edIBDialect->hide();
    layout->addWidget(pnlBDE);

    pnlADO = new QWidget(this);
    pnlADO->setObjectName("pnlADO");
    auto* ado = new QFormLayout(pnlADO);
    auto* adoRow = new QHBoxLayout;
    edADOConnection = NewEdit(pnlADO, "edADOConnection");
    btnADOConnection = new QPushButton("...", pnlADO);
    btnADOConnection->setObjectName("btnADOConnection");
    adoRow->addWidget(edADOConnection);
    adoRow->addWidget(btnADOConnection);
    ado->addRow("Connection string:", adoRow);
    layout->addWidget(pnlADO);

    pnlODBC = new QWidget(this);
    pnlODBC->setObjectName("pnlODBC");
    auto* odbc = new QFormLayout(pnlODBC);
    cbODBCDSN = NewCombo(pnlODBC, "cbODBCDSN", false, true);
    cbODBCDriver = NewCombo(pnlODBC, "cbODBCDriver", false, true);
    odbc->addRow("ODBC DSN:", cbODBCDSN);
    odbc->addRow("ODBC Driver:", cbODBCDriver);
    layout->addWidget(pnlODBC);

    pnlOracle = new QWidget(this);
    pnlOracle->setObjectName("pnlOracle");
    auto* oracle = new QFormLayout(pnlOracle);
    cbOraHome = NewCombo(pnlOracle, "cbOraHome", true, false);
    cbOraHome->addItem("<default>");
    cbOraName = NewCombo(pnlOracle, "cbOraName", true, false);
    cbOraName->setCurrentIndex(-1);
    oracle->addRow("Oracle Home:", cbOraHome);
    oracle->addRow("Database name:", cbOraName);
    layout->addWidget(pnlOracle);

    pnlUserName = new QWidget(this);
    pnlUserName->setObjectName("pnlUserName");
    auto* user = new QFormLayout(pnlUserName);
    edUserName = NewEdit(pnlUserName, "edUserName");
    edPassword = NewEdit(pnlUserName, "edPassword");
    edPassword->setEchoMode(QLineEdit::Password);
    user->addRow("User Name:", edUserName);
    user->addRow("Password:", edPassword);
    layout->addWidget(pnlUserName);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    btnOK = new QPushButton("OK", this);
    btnOK->setObjectName("btnOK");
    btnOK->setDefault(true);
    btnCancel = new QPushButton("Cancel", this);
    btnCancel->setObjectName("btnCancel");
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);

    for (QWidget* panel : {pnlADO, pnlODBC, pnlOracle})
        panel->hide();

    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // The activated signal comes from the user's choice and not from setCurrentIndex. The alias
    // can therefore be set by code without overwriting the path and user name already in the
    // fields.
    connect(cbAlias, &QComboBox::activated, this, [this] { cbAliasChange(); });
    connect(edDirectory, &QLineEdit::editingFinished, this, &TfrmDBLogin::edDirectoryExit);
    connect(btnDirectory, &QPushButton::clicked, this, &TfrmDBLogin::btnDirectoryClick);
    connect(btnADOConnection, &QPushButton::clicked, this, &TfrmDBLogin::btnADOConnectionClick);
    // A data source and a driver exclude each other: choosing one clears the other. ExecuteDBLogin
    // relies on this when it takes the driver only if no data source is selected.
    connect(cbODBCDSN, &QComboBox::activated, this, [this] { cbODBCDriver->setCurrentIndex(-1); });
    connect(cbODBCDriver, &QComboBox::activated, this, [this] { cbODBCDSN->setCurrentIndex(-1); });
    // Unlike activated, this signal also fires when code changes the text, so cbOraHomeChange has
    // to ignore the default entry.
    connect(cbOraHome, &QComboBox::currentTextChanged, this, [this] { cbOraHomeChange(); });
    FormCreate();
    // Selecting an entry by code does not run this handler; the caller has to call rbBDEClick
    // itself, as ExecuteDBLogin does.
    connect(cbDBType, &QComboBox::activated, this, [this] { rbBDEClick(); });
}

std::uint8_t TfrmDBLogin::Kind() const
{
    return LoginKindOfEntry(cbDBType->currentIndex());
}

void TfrmDBLogin::FormCreate()
{
    // These seven positions are the kinds 0 to 6. The driver protocols follow from position 7 and
    // share kind 7; "ado" is left out of them because it already has its own entry.
    cbDBType->addItems({"BDE", "ADO", "ODBC", "Oracle", "Tarn", "Advantage", "Interbase"});
    for (const access::driverpack::TZDriver& driver : access::driverpack::Drivers())
        for (const std::string& protocol : driver.Protocols)
            if (QString::fromStdString(protocol).compare("ado", Qt::CaseInsensitive) != 0)
                cbDBType->addItem(QString::fromStdString(protocol));
}

int TfrmDBLogin::EntryImage(int index) const
{
    if (index < 7)
        return index;
    // Protocol entries find their picture by name, whatever their row: an entry containing
    // "firebird" at row 12 gets picture 6. A name that matches nothing keeps its row number.
    const QString text = cbDBType->itemText(index).toLower();
    if (text.contains("interbase") || text.contains("firebird"))
        return 6;
    if (text.contains("ms sql") || text.contains("mssql"))
        return 7;
    if (text.contains("postgresql"))
        return 8;
    if (text.contains("my sql") || text.contains("mysql"))
        return 9;
    if (text.contains("sybase"))
        return 10;
    return index;
}

void TfrmDBLogin::rbBDEClick()
{
    const std::uint8_t kind = Kind();
    // Confirming with the engine's entry opens its folder, so its panels
    // must come up for the folder to be typed; only the layer that opens
    // nothing says so and keeps the panels as they were.
    if (kind == 5) {
        HandleException(this, std::make_exception_ptr(sys::Exception("Selected database type is not supported now.")));
        return;
    }
    // The path field sits on this panel, so the kinds from 4 upwards need it as well as kind 0.
    pnlBDE->setVisible(kind == 0 || kind >= 4);
    pnlADO->setVisible(kind == 1);
    pnlODBC->setVisible(kind == 2);
    pnlOracle->setVisible(kind == 3);
    lblIBDialect->hide();
    edIBDialect->hide();
    for (QWidget* widget : {static_cast<QWidget*>(lblAlias), static_cast<QWidget*>(cbAlias), pnlUserName}) {
        // Undoes what an earlier entry may have hidden. This has to come before the rules below,
        // which hide the same controls again for some kinds.
        widget->show();
        widget->setEnabled(true);
    }
    // The engine's tables know no users.
    pnlUserName->setVisible(kind != 4);
    if (kind == 0 && !FAliasesFilled) {
        // Set before the provider is called, so a provider that fails is not asked again each time
        // this entry is chosen.
        FAliasesFilled = true;
        FillSorted(cbAlias, Provided(LoginLists().Aliases));
    }
    if (kind == 2 && !FODBCFilled) {
        FODBCFilled = true;
        FillSorted(cbODBCDSN, Provided(LoginLists().DataSources));
        FillSorted(cbODBCDriver, Provided(LoginLists().Drivers));
    }
    if (kind == 3) {
        // A count of one means that only "<default>" is present. If no homes are found, they are
        // asked for again the next time Oracle is chosen.
        if (cbOraHome->count() < 2) {
            const QStringList homes = Provided(LoginLists().OracleHomes);
            if (!homes.isEmpty()) {
                cbOraHome->addItems(homes);
                // Puts "<default>" back as the text, which cbOraHomeChange ignores, so listing the
                // homes does not switch to one of them.
                cbOraHome->setEditText(cbOraHome->itemText(0));
            }
        }
        if (!FOraNamesFilled) {
            FOraNamesFilled = true;
            cbOraName->addItems(Provided(LoginLists().NetServiceNames));
            cbOraName->setCurrentIndex(-1);
        }
    }
    if (kind == 6 || kind == 7) {
        // These kinds are opened by path alone, so the alias row would have no use.
        lblAlias->hide();
        cbAlias->hide();
    }
    const QString entry = cbDBType->currentText().toUpper();
    // The dialect row belongs to the Interbase entry and to those driver protocols that name
    // Interbase or Firebird.
    if (kind == 6 || (kind == 7 && (entry.contains("INTERBASE") || entry.contains("FIREBIRD")))) {
        lblIBDialect->show();
        edIBDialect->show();
    }
}

void TfrmDBLogin::cbAliasChange()
{
    if (cbAlias->currentIndex() < 0) {
        edDirectory->clear();
        return;
    }
    const auto& provider = LoginLists().AliasParams;
    // A key the alias does not have gives an empty text, so choosing an alias without "PATH" or
    // "USER NAME" clears that field instead of leaving the previous alias's value.
    FAliasParams = provider ? provider(cbAlias->currentText()) : QMap<QString, QString>();
    edDirectory->setText(FAliasParams.value("PATH"));
    edUserName->setText(FAliasParams.value("USER NAME"));
}

void TfrmDBLogin::edDirectoryExit()
{
    const QString text = edDirectory->text();
    // An empty path leaves the chosen alias alone.
    if (text.isEmpty())
        return;
    const auto& provider = LoginLists().AliasParams;
    // Looks for the alias that stands for the typed folder; the first match wins, and upper and
    // lower case count as equal. The provider is asked once per alias until one matches.
    for (int i = 0; i < cbAlias->count() && provider; ++i) {
        if (provider(cbAlias->itemText(i)).value("PATH").compare(text, Qt::CaseInsensitive) == 0) {
            cbAlias->setCurrentIndex(i);
            return;
        }
    }
    // With no alias selected, ExecuteDBLogin returns the typed path for kind 0.
    cbAlias->setCurrentIndex(-1);
}

void TfrmDBLogin::btnDirectoryClick()
{
    const std::uint8_t kind = Kind();
    // Kinds 0 to 3 pick a folder; the others pick a file, with a filter that suits the kind.
    // Cancelling either dialog leaves the field as it was.
    if (kind <= 3) {
        QString folder = edDirectory->text();
        if (ui::SelectDirectory("Select the folder with database", QDir::rootPath(), folder))
            edDirectory->setText(folder);
        return;
    }
    ui::TOpenDialog OpenDB;
    OpenDB.SetDefaultExt("gdb");
    switch (kind) {
    case 4: OpenDB.SetFilter("Database files (*.dat)|*.dat|All files|*.*"); break;
    case 5: OpenDB.SetFilter("Database files (*.adt)|*.adt|All files|*.*"); break;
    case 6: OpenDB.SetFilter("Database files (*.gdb)|*.gdb|All files|*.*"); break;
    default: OpenDB.SetFilter("All files|*.*"); break;
    }
    OpenDB.SetFileName(edDirectory->text());
    if (!OpenDB.Execute())
        return;
    // The engine's database is the folder of its tables, not one table file.
    edDirectory->setText(kind == 4 ? QDir::toNativeSeparators(QFileInfo(OpenDB.FileName()).absolutePath())
                                   : OpenDB.FileName());
}

void TfrmDBLogin::btnADOConnectionClick()
{
    // The window starts from empty fields, not from the text already in edADOConnection, and that
    // text is replaced only on success.
    QString connection;
    if (EditConnectionString(connection, this))
        edADOConnection->setText(connection);
}

void TfrmDBLogin::cbOraHomeChange()
{
    const QString home = cbOraHome->currentText().trimmed();
    // Blank text, the first entry and a provider that was not installed all leave the Oracle home
    // unchanged.
    if (home.isEmpty() || home == cbOraHome->itemText(0) || !LoginLists().SetOracleHome)
        return;
    LoginLists().SetOracleHome(home);
}

bool ExecuteDBLogin(std::uint8_t& Kind, QString& DBName, QString& UserName, QString& Protocol, std::int32_t& Port,
    QString& Host, std::int32_t& SQLDialect, bool& IsAlias, QString& Password)
{
    (void)Port;
    (void)Host;
    TfrmDBLogin dialog;
    // Values above 7 are treated as 7, which selects the first driver protocol in the list.
    dialog.cbDBType->setCurrentIndex(Kind < 8 ? Kind : 7);
    // Has to run after the entry is selected and before the alias search: for kind 0 it fills
    // cbAlias, and without it a known alias would end up in the path field.
    dialog.rbBDEClick();
    // The name has to match an alias exactly, including case; otherwise it is shown as a path.
    const int alias = dialog.cbAlias->findText(DBName);
    if (alias >= 0 && !DBName.isEmpty())
        dialog.cbAlias->setCurrentIndex(alias);
    else
        dialog.edDirectory->setText(DBName);
    dialog.edUserName->setText(UserName);
    dialog.edPassword->setText(Password);
    // On cancel the caller's variables are still untouched, since they are written only below this
    // point.
    if (ui::Execute(dialog) != ui::TModalResult::mrOk)
        return false;

    Kind = dialog.Kind();
    // Stands for no dialect; only the Interbase and driver protocol cases replace it.
    SQLDialect = -1;
    auto dialect = [&dialog] {
        bool ok = false;
        const int value = dialog.edIBDialect->text().trimmed().toInt(&ok);
        // "3" gives 3, while blank or non-numeric text gives -1.
        return ok ? value : -1;
    };
    switch (Kind) {
    case 0:
        // IsAlias tells the caller how to read DBName: true for an alias, false for a folder path.
        // The cases that have no such choice leave it as the caller passed it.
        IsAlias = dialog.cbAlias->currentIndex() >= 0;
        DBName = IsAlias ? dialog.cbAlias->currentText() : dialog.edDirectory->text();
        break;
    case 1: DBName = dialog.edADOConnection->text(); break;
    case 2:
        // Here true means that DBName is a data source and false that it is a driver name.
        IsAlias = dialog.cbODBCDSN->currentIndex() >= 0;
        DBName = IsAlias ? dialog.cbODBCDSN->currentText() : dialog.cbODBCDriver->currentText();
        break;
    case 3: DBName = dialog.cbOraName->currentText(); break;
    case 4: DBName = dialog.edDirectory->text(); break;
    case 5: break;
    case 6:
        DBName = dialog.edDirectory->text();
        SQLDialect = dialect();
        break;
    default:
        DBName = dialog.edDirectory->text();
        // Kind 7 covers many entries, so the entry's text is handed back to tell which protocol
        // was chosen.
        Protocol = dialog.cbDBType->currentText();
        SQLDialect = dialect();
        break;
    }
    UserName = dialog.edUserName->text();
    Password = dialog.edPassword->text();
    // An empty database name counts as failure, but Kind, UserName and Password have been written
    // by now. Unlike after a cancel, the caller cannot expect its old values on this false.
    return !DBName.isEmpty();
}

} // namespace tavix::app
