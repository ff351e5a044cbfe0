// Computing the parameters before a run and asking for those the user is to
// confirm, in a dialog built row by row.
#include "import/KVIBase.h"

#include "import/ImpCnst.h"
#include "platform/ui/Dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>

namespace tavix::importer {

namespace {

// Settles every parameter's value before a run. A first pass fills the values from the
// expressions, a second builds one label and editor per parameter to be asked, and after OK the
// editors' contents replace the values as text. A last pass refuses the run when a required value
// is empty. The value set on each parameter is what links the passes, and a false answer makes
// Execute return before the source is opened.
QString TextOf(const Variant& value)
{
    return value.IsClear() ? QString() : QString::fromStdString(sys::VarToStr(value));
}

// An empty value selects the first item. An integer is taken as the item's index itself, without a
// look at the list, while other values are matched by their text, with case. The -1 for no match
// leaves the combo box or list without a selection.
int ItemIndexFor(const TKVIParameter& parameter, const Variant& value)
{
    if (value.IsClear() || TextOf(value).isEmpty())
        return 0;
    if (value.VarType() == sys::TVarType::varSmallint || value.VarType() == sys::TVarType::varInteger)
        return value.AsInteger();
    const auto& items = parameter.ParamPromptValues();
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i] == sys::VarToStr(value))
            return int(i);
    return -1;
}

// The text "True" is tested first because it is what this dialog stores for a checked box; other
// values are left to the variant's own conversion.
bool IsChecked(const Variant& value)
{
    if (value.IsClear() || TextOf(value).isEmpty())
        return false;
    if (TextOf(value) == "True")
        return true;
    try {
        return value.AsBoolean();
    } catch (const std::exception&) {
        // A text that reads as no truth value leaves the box unchecked.
        return false;
    }
}

} // namespace

bool TKVImportBaseComponent::AskParameters()
{
    // Values are set in collection order and for every mode, so calculated parameters that are
    // never shown get theirs here as well.
    for (int i = 0; i < parameters_.Count(); ++i) {
        TKVIParameter& parameter = parameters_.Items(i);
        if (parameter.Expression().empty()) {
            parameter.SetValue(Variant::Null());
        } else if (parameter.ParameterMode() == TKVIParameterMode::ipmAsk) {
            // A parameter that is asked but not calculated offers its expression as plain text:
            // "1+2" appears as "1+2", not as 3.
            parameter.SetValue(Variant(parameter.Expression()));
        } else {
            Variant value;
            EvaluateColumn(Variant(parameter.Expression()), -1, value);
            parameter.SetValue(value);
        }
    }

    std::unique_ptr<QDialog> dialog;
    // Plain pointers are enough here: the dialog owns the editors and the collection owns the
    // parameters, and both outlive this list.
    std::vector<std::pair<TKVIParameter*, QWidget*>> editors;
    int y = 8;
    for (int i = 0; i < parameters_.Count(); ++i) {
        TKVIParameter& parameter = parameters_.Items(i);
        if (parameter.ParameterMode() == TKVIParameterMode::ipmCalculate)
            continue;
        // The dialog is made at the first parameter to be asked, so a run with calculated
        // parameters alone shows nothing.
        if (!dialog) {
            dialog = std::make_unique<QDialog>();
            dialog->setObjectName("frmParameters");
            dialog->setWindowTitle(SParameterProperties);
            dialog->setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
        }
        auto* label = new QLabel(QString::fromStdString(parameter.Caption()), dialog.get());
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        label->setProperty("tag", i);
        QWidget* editor = nullptr;
        const Variant& value = parameter.Value();
        switch (parameter.ParameterEditor()) {
        case TKVIParameterEditor::ipeEdit: editor = new QLineEdit(TextOf(value), dialog.get()); break;
        case TKVIParameterEditor::ipeMemo: editor = new QPlainTextEdit(TextOf(value), dialog.get()); break;
        case TKVIParameterEditor::ipeCheckBox: {
            auto* box = new QCheckBox(dialog.get());
            box->setChecked(IsChecked(value));
            editor = box;
            break;
        }
        case TKVIParameterEditor::ipeCombobox: {
            auto* combo = new QComboBox(dialog.get());
            for (const std::string& item : parameter.ParamPromptValues())
                combo->addItem(QString::fromStdString(item));
            combo->setCurrentIndex(ItemIndexFor(parameter, value));
            editor = combo;
            break;
        }
        case TKVIParameterEditor::ipeListBox: {
            auto* list = new QListWidget(dialog.get());
            for (const std::string& item : parameter.ParamPromptValues())
                list->addItem(QString::fromStdString(item));
            list->setCurrentRow(ItemIndexFor(parameter, value));
            editor = list;
            break;
        }
        }
        editor->setObjectName(QString::fromStdString(parameter.Name()));
        editor->setToolTip(QString::fromStdString(parameter.Description()));
        editor->setProperty("tag", i);
        int height = editor->sizeHint().height();
        // Rows are placed by hand. With y at 8 and an editor 22 high, the next row starts at 8 +
        // 22 + 10 = 40.
        editor->setGeometry(135, y, 100, height);
        label->setGeometry(5, y + 4, 125, label->sizeHint().height());
        editors.emplace_back(&parameter, editor);
        y += height + 10;
    }

    if (dialog) {
        auto* ok = new QPushButton(SCaptionOK, dialog.get());
        ok->setObjectName("btnOK");
        ok->setGeometry(65, y + 10, 75, 25);
        ok->setDefault(true);
        QObject::connect(ok, &QPushButton::clicked, dialog.get(), &QDialog::accept);
        auto* cancel = new QPushButton(SCaptionCancel, dialog.get());
        cancel->setObjectName("btnCancel");
        cancel->setGeometry(145, y + 10, 75, 25);
        QObject::connect(cancel, &QPushButton::clicked, dialog.get(), &QDialog::reject);
        // The buttons end at y + 35, which leaves a margin of 10 below them.
        dialog->setFixedSize(250, y + 45);
        // On cancel the editors are not read, so the parameters keep the values from the first
        // pass.
        if (ui::Execute(*dialog) != ui::TModalResult::mrOk)
            return false;
        // The editor's real type decides how it is read. A list without a current row gives an
        // empty text.
        for (auto& [parameter, editor] : editors) {
            QString text;
            if (auto* edit = qobject_cast<QLineEdit*>(editor))
                text = edit->text();
            else if (auto* memo = qobject_cast<QPlainTextEdit*>(editor))
                text = memo->toPlainText();
            else if (auto* box = qobject_cast<QCheckBox*>(editor))
                text = box->isChecked() ? "True" : "False";
            else if (auto* combo = qobject_cast<QComboBox*>(editor))
                text = combo->currentText();
            else if (auto* list = qobject_cast<QListWidget*>(editor))
                text = list->currentItem() ? list->currentItem()->text() : QString();
            // Whatever type the value had before, it is text from here on: a computed 5 left
            // unchanged in an edit box comes back as "5".
            parameter->SetValue(Variant(text.toStdString()));
        }
    }

    // This covers calculated parameters too, not just the ones shown. A check box gives "True" or
    // "False" and so satisfies the test either way.
    for (int i = 0; i < parameters_.Count(); ++i) {
        const TKVIParameter& parameter = parameters_.Items(i);
        if (parameter.Required() && TextOf(parameter.Value()).isEmpty())
            return false;
    }
    return true;
}

} // namespace tavix::importer
