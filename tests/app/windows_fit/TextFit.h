// Finds the texts a window cannot show whole: a label, button, check box,
// radio button, group title, tab, combo item or column header wider than its
// room, a shown text with a literal "&" where a mnemonic was meant, and a
// minimum size the smallest supported screen cannot hold.
#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace tavix::app::testing {

// The smallest screen the windows must fit on.
inline constexpr int kSmallScreenWidth = 1366;
inline constexpr int kSmallScreenHeight = 768;

// One line per fault, naming the widget by its path of object names
// ("frmKVIWizard/rgModeType/QRadioButton#2: ...").
QStringList TextFitFaults(QWidget& window);

// The text a widget that reads "&" as a mnemonic marker draws: "&&" becomes
// "&" and a single "&" vanishes.
QString ShownMnemonicText(const QString& text);

// True when a drawn text holds an "&" that was meant as a mnemonic: one
// directly before a letter or digit ("Date &Order:").
bool HasLiteralMnemonic(const QString& shown);

} // namespace tavix::app::testing
