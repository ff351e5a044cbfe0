// The message box window: layout, button captions and the rules that pick the
// default button and the answer of Escape.
#include "platform/ui/MessageDialog.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <array>

namespace tavix::ui {

namespace {

struct ButtonInfo {
    TMsgDlgBtn button;
    const char* name;
    const char* caption;
};

constexpr std::array<ButtonInfo, 11> kButtons{{
    {TMsgDlgBtn::mbYes, "Yes", "&Yes"},
    {TMsgDlgBtn::mbNo, "No", "&No"},
    {TMsgDlgBtn::mbOK, "OK", "OK"},
    {TMsgDlgBtn::mbCancel, "Cancel", "Cancel"},
    {TMsgDlgBtn::mbAbort, "Abort", "&Abort"},
    {TMsgDlgBtn::mbRetry, "Retry", "&Retry"},
    {TMsgDlgBtn::mbIgnore, "Ignore", "&Ignore"},
    {TMsgDlgBtn::mbAll, "All", "&All"},
    {TMsgDlgBtn::mbNoToAll, "NoToAll", "N&o to All"},
    {TMsgDlgBtn::mbYesToAll, "YesToAll", "Yes to &All"},
    {TMsgDlgBtn::mbHelp, "Help", "&Help"},
}};

const ButtonInfo& InfoOf(TMsgDlgBtn button)
{
    return kButtons[static_cast<std::size_t>(button)];
}

// Messages written for the other platform break lines with CR alone.
QString WithUnixLineBreaks(QString text)
{
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

// The width a title bar takes for the window's icon, its buttons and the gaps.
constexpr int kTitleBarDecorations = 100;

QStyle::StandardPixmap IconOf(TMsgDlgType type)
{
    switch (type) {
    case TMsgDlgType::mtWarning: return QStyle::SP_MessageBoxWarning;
    case TMsgDlgType::mtError: return QStyle::SP_MessageBoxCritical;
    case TMsgDlgType::mtInformation: return QStyle::SP_MessageBoxInformation;
    case TMsgDlgType::mtConfirmation: return QStyle::SP_MessageBoxQuestion;
    case TMsgDlgType::mtCustom: break;
    }
    return QStyle::SP_CustomBase;
}

} // namespace

QString MessageCaption(TMsgDlgType type)
{
    switch (type) {
    case TMsgDlgType::mtWarning: return QStringLiteral("Warning");
    case TMsgDlgType::mtError: return QStringLiteral("Error");
    case TMsgDlgType::mtInformation: return QStringLiteral("Information");
    case TMsgDlgType::mtConfirmation: return QStringLiteral("Confirm");
    case TMsgDlgType::mtCustom: break;
    }
    return QApplication::applicationDisplayName();
}

MessageDialog::MessageDialog(const MessageRequest& request, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(request.caption.isEmpty() ? MessageCaption(request.type) : request.caption);

    auto* textRow = new QHBoxLayout;
    const QStyle::StandardPixmap icon = IconOf(request.type);
    if (icon != QStyle::SP_CustomBase) {
        auto* image = new QLabel(this);
        image->setObjectName(QStringLiteral("Image"));
        const int size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
        image->setPixmap(style()->standardIcon(icon, nullptr, this).pixmap(size, size));
        image->setAlignment(Qt::AlignTop);
        textRow->addWidget(image);
    }
    auto* message = new QLabel(this);
    message->setObjectName(QStringLiteral("Message"));
    // Messages carry outside text (file names, server errors): never read them as markup.
    message->setTextFormat(Qt::PlainText);
    message->setText(WithUnixLineBreaks(request.text));
    message->setWordWrap(true);
    message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    textRow->addWidget(message, 1);

    const TMsgDlgButtons& buttons = request.buttons;
    if (request.defaultButton && buttons.Contains(*request.defaultButton))
        defaultButton_ = *request.defaultButton;
    else if (buttons.Contains(TMsgDlgBtn::mbOK))
        defaultButton_ = TMsgDlgBtn::mbOK;
    else if (buttons.Contains(TMsgDlgBtn::mbYes))
        defaultButton_ = TMsgDlgBtn::mbYes;
    else {
        for (const ButtonInfo& info : kButtons) {
            if (buttons.Contains(info.button)) {
                defaultButton_ = info.button;
                break;
            }
        }
    }
    if (buttons.Contains(TMsgDlgBtn::mbCancel))
        escapeResult_ = TModalResult::mrCancel;
    else if (buttons.Contains(TMsgDlgBtn::mbNo))
        escapeResult_ = TModalResult::mrNo;
    else if (buttons.Contains(TMsgDlgBtn::mbOK))
        escapeResult_ = TModalResult::mrOk;

    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch(1);
    for (const ButtonInfo& info : kButtons) {
        if (!buttons.Contains(info.button))
            continue;
        auto* push = new QPushButton(QString::fromLatin1(info.caption), this);
        push->setObjectName(QString::fromLatin1(info.name));
        const TModalResult result = ModalResultOf(info.button);
        // Help has no result: there is no help file to open, and it must not close the box.
        if (result != TModalResult::mrNone)
            connect(push, &QPushButton::clicked, this, [this, result] { done(static_cast<int>(result)); });
        if (info.button == defaultButton_) {
            push->setDefault(true);
            push->setFocus();
        }
        buttonRow->addWidget(push);
    }
    buttonRow->addStretch(1);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(textRow);
    layout->addLayout(buttonRow);
    // The window manager writes the caption in the title bar beside the icon
    // and its buttons: a short message must not leave the box too narrow for it.
    QFont titleFont = font();
    titleFont.setBold(true);
    layout->addStrut(QFontMetrics(titleFont).horizontalAdvance(windowTitle()) + kTitleBarDecorations);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

QPushButton* MessageDialog::Button(TMsgDlgBtn button) const
{
    return findChild<QPushButton*>(QString::fromLatin1(InfoOf(button).name));
}

void MessageDialog::reject()
{
    done(static_cast<int>(escapeResult_));
}

} // namespace tavix::ui
