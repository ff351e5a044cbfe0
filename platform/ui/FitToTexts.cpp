// Only widgets placed by hand are measured and moved; a widget a layout
// manages follows its layout, whose minimum size says what its texts need.
#include "platform/ui/FitToTexts.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace tavix::ui {

namespace {

// Finds the one factor by which a window must grow for its texts and applies it. TextFitScale asks
// Needed about each hand-placed widget and keeps the largest ratio of needed to present size;
// FitToTexts caps that factor by the screen and multiplies positions, sizes, size limits and the
// window itself by it. Both passes select widgets with PlacedByHand, and they must agree, or a
// widget would be measured but not grown.
constexpr int kScreenWidth = 1366;
constexpr int kScreenHeight = 768;
// Room the window manager's frame and title bar take around a window.
constexpr int kFrameWidth = 8;
constexpr int kFrameHeight = 40;

bool HoldsWidget(const QLayout& layout, const QWidget& widget)
{
    // Nested layouts are searched too, because a widget in an inner layout is managed just the
    // same.
    for (int i = 0; i < layout.count(); ++i) {
        QLayoutItem* item = layout.itemAt(i);
        if (item->widget() == &widget)
            return true;
        if (item->layout() && HoldsWidget(*item->layout(), widget))
            return true;
    }
    return false;
}

// Plain containers hold what the window placed; the parts of a composite
// control (a combo box's editor, a scroll area's viewport) are its own to place.
bool PlainContainer(const QWidget& widget)
{
    // Compares the exact class, because controls such as QLabel and the scroll areas derive from
    // QFrame and a cast would let them in. Group boxes are accepted with their subclasses.
    const QMetaObject* kind = widget.metaObject();
    return widget.isWindow() || kind == &QWidget::staticMetaObject || kind == &QFrame::staticMetaObject
           || qobject_cast<const QGroupBox*>(&widget);
}

bool PlacedByHand(const QWidget& widget)
{
    // A parent with a layout may still hold widgets outside it, and those count as placed by hand.
    // Child windows are left out, as their positions are not relative to the parent's area.
    const QWidget* parent = widget.parentWidget();
    return !widget.isWindow() && parent && PlainContainer(*parent)
           && !(parent->layout() && HoldsWidget(*parent->layout(), widget));
}

QString WithoutMnemonic(QString text)
{
    // A doubled ampersand shows as one, so it is parked as character 1 while the single markers
    // are removed: "Save && E&xit" becomes "Save & Exit".
    text.replace(QLatin1String("&&"), QString(QChar(1)));
    text.remove(QLatin1Char('&'));
    text.replace(QChar(1), QLatin1Char('&'));
    return text;
}

// What the widget's texts need, or an empty size when it shows none.
QSize Needed(const QWidget& widget)
{
    // The children this layout manages are skipped by PlacedByHand, so their container answers for
    // them.
    if (widget.layout())
        return widget.minimumSizeHint();
    if (widget.metaObject() == &QLabel::staticMetaObject) {
        const auto& label = static_cast<const QLabel&>(widget);
        if (label.text().isEmpty() || !label.pixmap().isNull())
            return {};
        // Wrapped text keeps its width and can only ask for more height.
        if (label.wordWrap())
            return {label.width(), label.heightForWidth(label.width())};
        // Returning the present height makes that ratio 1, so the width alone decides; the cases
        // below do the same.
        return {label.sizeHint().width(), label.height()};
    }
    // Must come before the general button case, which would also match but leaves out the room for
    // the indicator.
    if (qobject_cast<const QCheckBox*>(&widget) || qobject_cast<const QRadioButton*>(&widget)) {
        const auto& button = static_cast<const QAbstractButton&>(widget);
        return button.text().isEmpty() ? QSize() : QSize(button.sizeHint().width(), button.height());
    }
    if (const auto* button = qobject_cast<const QAbstractButton*>(&widget)) {
        if (button->text().isEmpty())
            return {};
        bool iconBeside = !button->icon().isNull();
        if (const auto* tool = qobject_cast<const QToolButton*>(button)) {
            if (tool->toolButtonStyle() == Qt::ToolButtonIconOnly)
                return {};
            iconBeside = iconBeside && tool->toolButtonStyle() == Qt::ToolButtonTextBesideIcon;
        }
        const int frame = button->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button);
        // Counts the text, the frame on both sides and 4 pixels to spare. A 60-pixel text with a
        // frame of 2 needs 68, or 88 with a 16-pixel icon beside it.
        int width = QFontMetrics(button->font()).horizontalAdvance(WithoutMnemonic(button->text())) + 2 * frame + 4;
        if (iconBeside)
            width += button->iconSize().width() + 4;
        return {width, button->height()};
    }
    if (const auto* combo = qobject_cast<const QComboBox*>(&widget)) {
        QStyleOptionComboBox option;
        option.initFrom(combo);
        // initFrom fills only the general widget state; the style needs these two to work out the
        // edit field.
        option.editable = combo->isEditable();
        option.frame = combo->hasFrame();
        const QRect field =
            combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
        const QFontMetrics metrics(combo->font());
        int widest = 0;
        for (int i = 0; i < combo->count(); ++i)
            widest = std::max(widest, metrics.horizontalAdvance(combo->itemText(i))
                                          + (combo->itemIcon(i).isNull() ? 0 : combo->iconSize().width() + 4));
        // The width outside the edit field (arrow and frame) is added to the widest item: a
        // 100-pixel combo with a field of 76 and an item of 90 needs 114, a ratio of 1.14.
        return widest == 0 ? QSize() : QSize(combo->width() - field.width() + widest, combo->height());
    }
    if (const auto* box = qobject_cast<const QGroupBox*>(&widget)) {
        if (box->title().isEmpty())
            return {};
        // The style draws the title a few pixels in from the frame's corner.
        return {QFontMetrics(box->font()).horizontalAdvance(WithoutMnemonic(box->title())) + 24, box->height()};
    }
    // Other kinds ask for nothing, yet they still move and grow with the rest.
    return {};
}

int Scaled(int value, double scale)
{
    // Rounds up, so that rounding never takes back a pixel a text needs.
    return int(std::ceil(value * scale));
}

} // namespace

double TextFitScale(QWidget& window)
{
    double scale = 1.0;
    for (QWidget* widget : window.findChildren<QWidget*>()) {
        // A widget never sized by hand takes its own size when first shown.
        if (!PlacedByHand(*widget) || !widget->testAttribute(Qt::WA_Resized) || widget->width() <= 0
            || widget->height() <= 0)
            continue;
        const QSize needed = Needed(*widget);
        if (needed.isEmpty())
            continue;
        scale = std::max({scale, double(needed.width()) / widget->width(), double(needed.height()) / widget->height()});
    }
    return scale;
}

void FitToTexts(QWidget& window)
{
    const QSize size = window.size();
    // The window may reach 1358 x 728. At 800 x 600 the height allows 728 / 600, about 1.21, so a
    // text factor of 1.4 is cut to that and some texts stay too wide.
    double scale = std::min({TextFitScale(window), double(kScreenWidth - kFrameWidth) / size.width(),
                             double(kScreenHeight - kFrameHeight) / size.height()});
    // A window already larger than the screen gives a factor below 1 and is left alone.
    if (scale <= 1.0)
        return;
    for (QWidget* widget : window.findChildren<QWidget*>()) {
        if (!PlacedByHand(*widget))
            continue;
        // Positions are relative to the parent, so scaling each nested widget once is enough and
        // factors do not pile up.
        const QRect place = widget->geometry();
        // Setting a size here would stop the widget from taking its own size when first shown, so
        // it is only moved.
        if (!widget->testAttribute(Qt::WA_Resized)) {
            widget->move(Scaled(place.x(), scale), Scaled(place.y(), scale));
            continue;
        }
        const QRect grown(Scaled(place.x(), scale), Scaled(place.y(), scale), Scaled(place.width(), scale),
                          Scaled(place.height(), scale));
        // Equal limits mean a fixed size. Limits are raised before setGeometry, which would
        // otherwise clamp the new size to the old ones.
        if (widget->minimumSize() == widget->maximumSize())
            widget->setFixedSize(grown.size());
        else {
            if (widget->minimumWidth() > 0 || widget->minimumHeight() > 0)
                widget->setMinimumSize(Scaled(widget->minimumWidth(), scale), Scaled(widget->minimumHeight(), scale));
            // QWIDGETSIZE_MAX stands for no limit and is also the largest value Qt accepts, so it
            // is not scaled.
            if (widget->maximumWidth() < QWIDGETSIZE_MAX && widget->maximumWidth() > 0)
                widget->setMaximumWidth(Scaled(widget->maximumWidth(), scale));
            if (widget->maximumHeight() < QWIDGETSIZE_MAX && widget->maximumHeight() > 0)
                widget->setMaximumHeight(Scaled(widget->maximumHeight(), scale));
        }
        widget->setGeometry(grown);
    }
    const QSize grown(Scaled(size.width(), scale), Scaled(size.height(), scale));
    if (window.minimumSize() == window.maximumSize())
        window.setFixedSize(grown);
    else
        window.resize(grown);
}

} // namespace tavix::ui
