// The login dialog TfrmDBLogin and ExecuteDBLogin: choosing an access layer
// and filling in the connection data. The lists it offers (aliases, data
// sources, drivers, Oracle homes and net service names) come from providers
// the access layers register in LoginLists(); a list without a provider is empty.
#pragma once

#include "platform/ui/ImageList.h"

#include <QDialog>
#include <QMap>
#include <QStringList>
#include <cstdint>
#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace tavix::app {

struct TLoginLists {
    std::function<QStringList()> Aliases;
    // The parameters of one alias ("PATH", "USER NAME", ...).
    std::function<QMap<QString, QString>(const QString& alias)> AliasParams;
    std::function<QStringList()> DataSources;
    std::function<QStringList()> Drivers;
    std::function<QStringList()> OracleHomes;
    std::function<QStringList()> NetServiceNames;
    // Makes a home the one the Oracle connections that follow use.
    std::function<void(const QString& home)> SetOracleHome;
};

TLoginLists& LoginLists();

// The kind an entry of cbDBType stands for: its index, or the driver-pack
// kind 7 for any entry beyond "Interbase".
std::uint8_t LoginKindOfEntry(int index);

class TfrmDBLogin : public QDialog {
    Q_OBJECT
public:
    explicit TfrmDBLogin(QWidget* parent = nullptr);

    QLabel* lblDBType = nullptr;
    QComboBox* cbDBType = nullptr;
    QWidget* pnlBDE = nullptr;
    QLabel* lblAlias = nullptr;
    QComboBox* cbAlias = nullptr;
    QLineEdit* edDirectory = nullptr;
    QPushButton* btnDirectory = nullptr;
    QLabel* lblIBDialect = nullptr;
    QLineEdit* edIBDialect = nullptr;
    QWidget* pnlADO = nullptr;
    QLineEdit* edADOConnection = nullptr;
    QPushButton* btnADOConnection = nullptr;
    QWidget* pnlODBC = nullptr;
    QComboBox* cbODBCDSN = nullptr;
    QComboBox* cbODBCDriver = nullptr;
    QWidget* pnlOracle = nullptr;
    QComboBox* cbOraHome = nullptr;
    QComboBox* cbOraName = nullptr;
    QWidget* pnlUserName = nullptr;
    QLineEdit* edUserName = nullptr;
    QLineEdit* edPassword = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;
    const ui::TImageList& imgDBs() const { return FImgDBs; }

    // The kind of the selected entry.
    std::uint8_t Kind() const;

    void rbBDEClick();
    void cbAliasChange();
    void edDirectoryExit();
    void btnDirectoryClick();
    void btnADOConnectionClick();
    void cbOraHomeChange();
    // The image of a cbDBType entry by the drawing rule.
    int EntryImage(int index) const;

private:
    void FormCreate();
    QMap<QString, QString> FAliasParams;
    bool FAliasesFilled = false;
    bool FODBCFilled = false;
    bool FOraNamesFilled = false;
    ui::TImageList FImgDBs;
    QIcon FImgDB;
};

// Runs the dialog; on OK writes every argument back and answers whether the
// database name is not empty. Port and Host are neither shown nor changed.
bool ExecuteDBLogin(std::uint8_t& Kind, QString& DBName, QString& UserName, QString& Protocol, std::int32_t& Port,
    QString& Host, std::int32_t& SQLDialect, bool& IsAlias, QString& Password);

} // namespace tavix::app
