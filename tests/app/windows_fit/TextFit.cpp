// Each kind of widget is measured the way it draws its text: the text's
// advance in the widget's own font against the room the style leaves for it.
#include "app/windows_fit/TextFit.h"

#include "controls/AngleLabel.h"
#include "platform/ui/StringGrid.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStyleOptionGroupBox>
#include <QTabBar>
#include <QTextDocument>
#include <QToolButton>

namespace tavix::app::testing {

// Measures the texts of a window against the room their widgets leave them and returns a line for
// each fault. TextFitFaults has an Inspector check the window's title and minimum size, then its
// visible descendants, and repeats the descendants for the other pages of visible stacked widgets.
// Inspector::Widget chooses a routine by widget class, and the routines report through Fault into
// one shared list. Captions whose widget reads mnemonics pass through ShownMnemonicText first, so
// "&&Thousand" is measured and tested as "&Thousand" and "&Open" as "Open".
QString ShownMnemonicText(const QString& text)
{
    QString shown;
    for (int i = 0; i < text.size(); ++i) {
        if (text[i] != '&') {
            shown += text[i];
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == '&') {
            shown += '&';
            ++i;
        }
    }
    return shown;
}

// Expects the text as drawn, after mnemonics are resolved. "Search & Replace" passes because a
// blank follows the "&", while "&Thousand" fails. Stopping one short of the end keeps shown[i + 1]
// in range, so a trailing "&" passes too and an empty text never enters the loop.
bool HasLiteralMnemonic(const QString& shown)
{
    for (int i = 0; i + 1 < shown.size(); ++i)
        if (shown[i] == '&' && shown[i + 1].isLetterOrNumber())
            return true;
    return false;
}

namespace {

// The width a window manager's title bar takes for the window's icon, its
// three buttons and the gaps between them.
constexpr int kTitleBarDecorations = 90;

// Climbs from the widget to the window and puts each name in front. A widget without an object
// name gets its class name and its zero-based place among all direct child widgets of its parent,
// so a radio button that is the third child reads "QRadioButton#2". That place keeps two unnamed
// siblings with the same text apart when duplicate lines are removed.
QString PathOf(const QWidget& widget, const QWidget& window)
{
    QStringList parts;
    for (const QWidget* w = &widget; w; w = w->parentWidget()) {
        QString name = w->objectName();
        if (name.isEmpty()) {
            name = w->metaObject()->className();
            if (const QWidget* parent = w->parentWidget()) {
                const QList<QWidget*> siblings = parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
                name += '#' + QString::number(siblings.indexOf(const_cast<QWidget*>(w)));
            }
        }
        parts.prepend(name);
        if (w == &window)
            break;
    }
    return parts.join('/');
}

// Holds references to the window and to the caller's fault list, so it must not outlive either. It
// keeps no other state, and a new one can be made for each pass over the same list.
class Inspector {
public:
    Inspector(QWidget& window, QStringList& faults) : window_(window), faults_(faults) {}

    // The casts also accept derived classes: a TAngleLabel goes to Label, and check boxes, radio
    // buttons and tool buttons go to Button. A widget of any other class, such as a line edit, is
    // passed over without a fault.
    void Widget(QWidget& widget)
    {
        if (auto* label = qobject_cast<QLabel*>(&widget))
            Label(*label);
        else if (auto* box = qobject_cast<QGroupBox*>(&widget))
            GroupBox(*box);
        else if (auto* button = qobject_cast<QAbstractButton*>(&widget))
            Button(*button);
        else if (auto* combo = qobject_cast<QComboBox*>(&widget))
            Combo(*combo);
        else if (auto* tabs = qobject_cast<QTabBar*>(&widget))
            TabBar(*tabs);
        else if (auto* header = qobject_cast<QHeaderView*>(&widget))
            Header(*header);
        else if (auto* grid = qobject_cast<ui::TStringGrid*>(&widget))
            Grid(*grid);
    }

    void Window()
    {
        const QString title = window_.windowTitle();
        // The title is tested as it stands, without ShownMnemonicText, because a title bar draws
        // an "&" like any other character.
        if (HasLiteralMnemonic(title))
            Fault(window_, "window title", title, "shows a literal \"&\"");
        // The window manager draws the title beside the window's icon and its
        // close, minimise and maximise buttons; room for those is left.
        QFont titleFont = QApplication::font();
        titleFont.setBold(true);
        // A window 300 px wide leaves 210 px for its title.
        const int titleRoom = window_.width() - kTitleBarDecorations;
        if (!title.isEmpty() && QFontMetrics(titleFont).horizontalAdvance(title) > titleRoom)
            Fault(window_, "window title", title,
                  QString("needs %1 px, the title bar leaves %2")
                      .arg(QFontMetrics(titleFont).horizontalAdvance(title))
                      .arg(titleRoom));
        // The larger of the explicit minimum and the layout's own minimum counts in each
        // direction. QSize() is -1 by -1, so without a layout expandedTo leaves the explicit
        // minimum as it is.
        const QSize least = window_.minimumSize().expandedTo(
            window_.layout() ? window_.minimumSizeHint() : QSize());
        if (least.width() > kSmallScreenWidth || least.height() > kSmallScreenHeight)
            faults_ << QString("%1: minimum size %2x%3 exceeds %4x%5")
                           .arg(PathOf(window_, window_))
                           .arg(least.width())
                           .arg(least.height())
                           .arg(kSmallScreenWidth)
                           .arg(kSmallScreenHeight);
    }

private:
    void Fault(const QWidget& widget, const QString& what, const QString& text, const QString& why)
    {
        // The four strings go in through a single arg call, which replaces them in one pass, so a
        // "%1" inside a widget's text is not taken for a place marker.
        faults_ << QString("%1: %2 \"%3\" %4").arg(PathOf(widget, window_), what, text, why);
    }

    void Wide(const QWidget& widget, const QString& what, const QString& text, int needed, int room)
    {
        // A text exactly as wide as its room fits: 80 px needed in 80 px is no fault, 81 is.
        if (needed > room)
            Fault(widget, what, text, QString("needs %1 px, has %2").arg(needed).arg(room));
    }

    // A text the program shortened to its room shows the ellipsis.
    void Elided(const QWidget& widget, const QString& what, const QString& text)
    {
        // Only the single character U+2026 counts, so a caption written with three full stops,
        // such as "Browse...", passes.
        if (text.contains(QChar(0x2026)))
            Fault(widget, what, text, "is shortened");
    }

    void Label(QLabel& label)
    {
        if (label.text().isEmpty() || !label.pixmap().isNull())
            return;
        // Follows QLabel's own choice: automatic format means rich text when the text looks like
        // markup. Rich text is then reduced to its plain characters, so tags do not add to the
        // width.
        const bool rich = label.textFormat() == Qt::RichText
                          || (label.textFormat() == Qt::AutoText && Qt::mightBeRichText(label.text()));
        QString shown = label.text();
        if (rich) {
            QTextDocument document;
            document.setHtml(shown);
            shown = document.toPlainText();
        } else if (label.buddy()) {
            // QLabel takes "&" as a mnemonic marker only when it has a buddy. Without one the text
            // stays raw, and "Date &Order:" is caught by the literal "&" test below.
            shown = ShownMnemonicText(shown);
        }
        Elided(label, "label", shown);
        if (!rich && HasLiteralMnemonic(shown))
            Fault(label, "label", label.text(), "shows a literal \"&\" (no buddy takes its mnemonic)");
        if (label.wordWrap()) {
            // A wrapped text grows downwards: its lines must fit the height.
            const int needed = label.heightForWidth(label.width());
            if (needed > label.height())
                Fault(label, "label", shown, QString("needs %1 px of height, has %2").arg(needed).arg(label.height()));
            return;
        }
        const QFontMetrics metrics(label.font());
        // A label turned upright runs along its height.
        if (auto* angled = qobject_cast<controls::TAngleLabel*>(&label); angled && angled->Angle() % 180 == 90) {
            // Angles of 90 and 270 both leave 90 when divided by 180, so the text's advance is
            // compared with the height. An angle of 0 or 180 falls through to the width check.
            Wide(label, "label", shown, metrics.horizontalAdvance(shown), label.height());
            return;
        }
        // contentsRect already leaves out the frame; the margin is taken off on both sides.
        int room = label.contentsRect().width() - 2 * label.margin();
        // A negative indent is QLabel's automatic one: half the width of an "x" if the label has a
        // frame, and nothing otherwise.
        if (label.indent() > 0)
            room -= label.indent();
        else if (label.indent() < 0 && label.frameWidth() > 0)
            room -= metrics.horizontalAdvance('x') / 2;
        // Lines are measured one by one, since a text with line breaks is as wide as its longest
        // line, not as the sum of them.
        for (QString line : shown.split('\n')) {
            // Blanks at a line's end take no room on the screen.
            while (line.endsWith(' '))
                line.chop(1);
            Wide(label, "label", line, metrics.horizontalAdvance(line), room);
        }
    }

    void GroupBox(QGroupBox& box)
    {
        if (box.title().isEmpty())
            return;
        const QString shown = ShownMnemonicText(box.title());
        if (HasLiteralMnemonic(shown))
            Fault(box, "group title", box.title(), "shows a literal \"&\"");
        Elided(box, "group title", shown);
        // QGroupBox fills its style option in a protected method, so the option is built by hand
        // here. The flags for check box, alignment and flatness must match the box, because the
        // style places the title by them.
        QStyleOptionGroupBox option;
        option.initFrom(&box);
        option.text = box.title();
        option.lineWidth = 1;
        option.midLineWidth = 0;
        option.textAlignment = box.alignment();
        option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
        if (box.isCheckable())
            option.subControls |= QStyle::SC_GroupBoxCheckBox;
        option.features = box.isFlat() ? QStyleOptionFrame::Flat : QStyleOptionFrame::None;
        const QRect label = box.style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, &box);
        const QRect check = box.isCheckable()
            ? box.style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxCheckBox, &box)
            : QRect();
        // Without a check box the rectangle is a default QRect, which is not valid, and the
        // title's own left edge is used.
        const int left = check.isValid() ? std::min(check.left(), label.left()) : label.left();
        // Both sides are counted from the leftmost drawn part. With a check box at 8, the title at
        // 28 and an advance of 60, the need is 60 + 20 = 80; a box 100 px wide has 92, so the
        // title fits.
        Wide(box, "group title", shown, QFontMetrics(box.font()).horizontalAdvance(shown) + (label.left() - left),
             box.width() - left);
    }

    void Button(QAbstractButton& button)
    {
        if (button.text().isEmpty())
            return;
        const QString shown = ShownMnemonicText(button.text());
        if (HasLiteralMnemonic(shown))
            Fault(button, "button", button.text(), "shows a literal \"&\"");
        Elided(button, "button", shown);
        if (qobject_cast<QCheckBox*>(&button) || qobject_cast<QRadioButton*>(&button)) {
            // The size hint is used because it includes the indicator and its gap as well as the
            // text.
            Wide(button, "button", shown, button.sizeHint().width(), button.width());
            return;
        }
        bool iconBeside = !button.icon().isNull();
        if (auto* tool = qobject_cast<QToolButton*>(&button)) {
            // An icon-only tool button does not draw its text, so its width does not matter.
            if (tool->toolButtonStyle() == Qt::ToolButtonIconOnly)
                return;
            iconBeside = iconBeside && tool->toolButtonStyle() == Qt::ToolButtonTextBesideIcon;
        }
        const int frame = button.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, &button);
        int needed = QFontMetrics(button.font()).horizontalAdvance(shown) + 2 * frame;
        // A 16 px icon beside the text adds 20 px. An icon above or below it adds nothing, which
        // is why the tool button's style is asked first.
        if (iconBeside)
            needed += button.iconSize().width() + 4;
        Wide(button, "button", shown, needed, button.width());
    }

    void Combo(QComboBox& combo)
    {
        QStyleOptionComboBox option;
        option.initFrom(&combo);
        option.editable = combo.isEditable();
        option.frame = combo.hasFrame();
        option.subControls = QStyle::SC_All;
        // The edit field is what the style leaves after the frame and the arrow, so it is narrower
        // than the combo itself.
        const QRect field = combo.style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                          QStyle::SC_ComboBoxEditField, &combo);
        const QFontMetrics metrics(combo.font());
        // All items are measured, not just the current one, since the user may choose any of them.
        for (int i = 0; i < combo.count(); ++i) {
            const QString text = combo.itemText(i);
            if (text.isEmpty())
                continue;
            if (HasLiteralMnemonic(text))
                Fault(combo, "combo item", text, "shows a literal \"&\"");
            Elided(combo, "combo item", text);
            int needed = metrics.horizontalAdvance(text);
            if (!combo.itemIcon(i).isNull())
                needed += combo.iconSize().width() + 4;
            Wide(combo, "combo item", text, needed, field.width());
        }
    }

    void TabBar(QTabBar& tabs)
    {
        const QFontMetrics metrics(tabs.font());
        const int space = tabs.style()->pixelMetric(QStyle::PM_TabBarTabHSpace, nullptr, &tabs);
        for (int i = 0; i < tabs.count(); ++i) {
            if (!tabs.isTabVisible(i))
                continue;
            const QString shown = ShownMnemonicText(tabs.tabText(i));
            if (HasLiteralMnemonic(shown))
                Fault(tabs, "tab", tabs.tabText(i), "shows a literal \"&\"");
            Elided(tabs, "tab", shown);
            const QRect rect = tabs.tabRect(i);
            // The style's tab spacing is the total for both sides, so it is added once.
            int needed = metrics.horizontalAdvance(shown) + space;
            if (!tabs.tabIcon(i).isNull())
                needed += tabs.iconSize().width() + 4;
            Wide(tabs, "tab", shown, needed, rect.width());
        }
    }

    void Header(QHeaderView& header)
    {
        // Row headers are left out, and a header without a model has no texts to ask for.
        if (header.orientation() != Qt::Horizontal || !header.model())
            return;
        const QFontMetrics metrics(header.font());
        const int margin = header.style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, &header);
        // The loop runs over logical indexes, which the hidden, text and size calls all take, so
        // columns the user has moved are still matched with their own widths.
        for (int section = 0; section < header.count(); ++section) {
            if (header.isSectionHidden(section))
                continue;
            const QString text = header.model()->headerData(section, Qt::Horizontal).toString();
            if (text.isEmpty())
                continue;
            if (HasLiteralMnemonic(text))
                Fault(header, "column header", text, "shows a literal \"&\"");
            int needed = metrics.horizontalAdvance(text) + 2 * margin;
            // The sort arrow takes room only in the section that is sorted at the moment.
            if (header.isSortIndicatorShown() && header.sortIndicatorSection() == section)
                needed += header.style()->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, &header) + margin;
            Wide(header, "column header", text, needed, header.sectionSize(section));
        }
    }

    // The grid draws a fixed cell's text two pixels in from the cell's left.
    void Grid(ui::TStringGrid& grid)
    {
        const QFontMetrics metrics(grid.font());
        // The second bound stops the loop when the grid has fewer rows than its fixed-row setting.
        for (int row = 0; row < grid.FixedRows() && row < grid.RowCount(); ++row)
            for (int col = 0; col < grid.ColCount(); ++col) {
                const QString text = grid.Cells(col, row);
                // A column of zero or negative width shows nothing, so its text is not a fault.
                if (text.isEmpty() || grid.ColWidths(col) <= 0)
                    continue;
                if (HasLiteralMnemonic(text))
                    Fault(grid, "column header", text, "shows a literal \"&\"");
                Wide(grid, "column header", text, metrics.horizontalAdvance(text) + 4, grid.ColWidths(col));
            }
    }

    QWidget& window_;
    QStringList& faults_;
};

void InspectShown(QWidget& window, QStringList& faults)
{
    Inspector inspector(window, faults);
    // isVisibleTo asks whether a widget would show along with the window, which leaves out widgets
    // on hidden pages. Child windows, such as a combo's popup, are left out because they do not
    // share this window's room.
    for (QWidget* widget : window.findChildren<QWidget*>())
        if (widget->isVisibleTo(&window) && widget->width() > 0 && !widget->isWindow())
            inspector.Widget(*widget);
}

} // namespace

// The first pass covers the pages now showing, so the loop skips the current one. A QTabWidget is
// covered too, since it keeps its pages in an inner QStackedWidget. The window is left on the page
// it had.
QStringList TextFitFaults(QWidget& window)
{
    QStringList faults;
    Inspector(window, faults).Window();
    InspectShown(window, faults);
    // Each page of a stacked or tabbed part is looked at in turn.
    for (QStackedWidget* stack : window.findChildren<QStackedWidget*>()) {
        if (!stack->isVisibleTo(&window))
            continue;
        const int current = stack->currentIndex();
        for (int page = 0; page < stack->count(); ++page) {
            if (page == current)
                continue;
            stack->setCurrentIndex(page);
            // The new page must be laid out before it is measured; until then its widgets may
            // still have old sizes.
            QApplication::processEvents();
            InspectShown(window, faults);
        }
        stack->setCurrentIndex(current);
    }
    // Each page change looks through the whole window again, so a fault outside the stack is found
    // once per page and reduced to one line here.
    faults.removeDuplicates();
    return faults;
}

} // namespace tavix::app::testing
