// The data navigator's buttons, layout, enabling rules and actions. The
// action routine reports a failed action in an error box instead of hiding
// it, so a post the dataset refused never looks like a success; a silent
// abort stays silent.
#include "controls/DBNavigator.h"

#include "controls/NavigatorGlyphs.h"
#include "platform/db/CachedUpdates.h"
#include "platform/db/DataSet.h"
#include "platform/db/DataSource.h"
#include "platform/db/Field.h"
#include "platform/sys/Exception.h"
#include "platform/ui/Dialogs.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <exception>

namespace tavix::controls {

using tavix::db::TDataSet;
using tavix::db::TDataSetState;
using tavix::ui::TModalResult;
using tavix::ui::TMsgDlgBtn;
using tavix::ui::TMsgDlgType;

namespace {

// Shows a bar of buttons that move through, edit and refresh the dataset behind a data source. A
// mouse click, a repeat tick or the space bar ends up in BtnClick, which asks BeforeAction, runs
// DoAction and then calls OnClick. In the other direction the data link passes dataset
// notifications to the navigator, which recomputes which buttons are enabled. The buttons never
// take the keyboard focus: the navigator holds it and remembers the current button in
// focusedButton_. AdjustSize shares out the width among the visible buttons whenever the size or
// the visible set changes.
constexpr int kMinButtonWidth = 20;
constexpr int kMinButtonHeight = 18;
constexpr int kInitRepeatPause = 400;
constexpr int kRepeatPause = 100;

// The name is not for display: it forms the button's object name and the key of its glyph bitmap.
struct ButtonTexts {
    const char* name;
    const char* caption;
    const char* hint;
};

// Looked up by the button's ordinal, so the rows must stay in the order of TKVNavigateBtn. A row
// moved alone would give a button another one's glyph, caption and hint.
constexpr ButtonTexts kButtonTexts[kNavButtonCount] = {
    {"FIRST", "First", "First record"},
    {"PRIOR", "Prev", "Prev record"},
    {"NEXT", "Next", "Next record"},
    {"LAST", "Last", "Last record"},
    {"INSERT", "Insert", "Insert record"},
    {"COPY", "Copy", "Copy record"},
    {"DELETE", "Delete", "Delete record"},
    {"EDIT", "Edit", "Edit record"},
    {"FILTER", "Filter", "Filter conditions"},
    {"FIND", "Find", "Search of the record"},
    {"PRINT", "Print", "Print of the records"},
    {"EXPORT", "Export", "Export of the records"},
    {"POST", "Save", "Save changes"},
    {"CANCEL", "Cancel", "Cancel changes"},
    {"REFRESH", "Refresh", "Refresh data"},
    {"CHOICE", "Choose", "Choose a record"},
    {"CLEAR", "Clear", "Clear a record choose"},
};

// Neither conversion checks its range; callers stay within 0 and kNavButtonCount - 1.
TKVNavigateBtn Nth(int ordinal) { return static_cast<TKVNavigateBtn>(ordinal); }
int Ord(TKVNavigateBtn button) { return static_cast<int>(button); }

// These two are set apart from the rest of the bar by an empty space one button wide.
bool IsGapButton(TKVNavigateBtn button)
{
    return button == TKVNavigateBtn::sbChoice || button == TKVNavigateBtn::sbClear;
}

} // namespace

const char* NavButtonName(TKVNavigateBtn button) { return kButtonTexts[Ord(button)].name; }
QString NavButtonCaption(TKVNavigateBtn button) { return QString::fromLatin1(kButtonTexts[Ord(button)].caption); }
QString NavButtonHint(TKVNavigateBtn button) { return QString::fromLatin1(kButtonTexts[Ord(button)].hint); }

// --- TKVNavButton ---

TKVNavButton::TKVNavButton(TKVDBNavigator& navigator, TKVNavigateBtn index)
    : QToolButton(&navigator), navigator_(navigator), index_(index)
{
    setObjectName(QStringLiteral("kvn_") + QString::fromLatin1(NavButtonName(index)).toLower());
    // Keys must reach the navigator's keyPressEvent, so a click may not move the focus to the
    // button itself.
    setFocusPolicy(Qt::NoFocus);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
}

TKVNavButton::~TKVNavButton() = default;

// Cuts the bitmap into two halves of equal width: a 32 by 16 bitmap yields two 16 by 16 glyphs.
// Without a bitmap the button falls back to its text.
void TKVNavButton::LoadGlyph()
{
    const QImage bitmap = NavigatorBitmap(QStringLiteral("kvn_%1").arg(QString::fromLatin1(NavButtonName(index_))));
    if (bitmap.isNull()) {
        ClearGlyph();
        return;
    }
    // Two glyphs per bitmap: normal, then disabled.
    const int glyphWidth = bitmap.width() / 2;
    QIcon glyph;
    glyph.addPixmap(QPixmap::fromImage(bitmap.copy(0, 0, glyphWidth, bitmap.height())), QIcon::Normal);
    glyph.addPixmap(QPixmap::fromImage(bitmap.copy(glyphWidth, 0, glyphWidth, bitmap.height())), QIcon::Disabled);
    setIcon(glyph);
    setIconSize(QSize(glyphWidth, bitmap.height()));
    // Comes after the icon is set, because SetLayout chooses the style by whether there is an
    // icon.
    SetLayout(navigator_.Layout());
}

void TKVNavButton::ClearGlyph()
{
    setIcon(QIcon());
    SetLayout(navigator_.Layout());
}

// The style depends on the text and the icon as well as on the layout, so this has to run again
// after either of them changes. LoadGlyph, ClearGlyph and InitCaptions do so. An empty text wins
// over everything else, and a missing icon wins over the layout.
void TKVNavButton::SetLayout(TButtonLayout value)
{
    if (text().isEmpty())
        setToolButtonStyle(Qt::ToolButtonIconOnly);
    else if (icon().isNull())
        setToolButtonStyle(Qt::ToolButtonTextOnly);
    else if (value == TButtonLayout::blGlyphTop || value == TButtonLayout::blGlyphBottom)
        setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    else
        setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // Qt puts the icon first in reading order, so reversing the direction moves it to the right of
    // the text.
    setLayoutDirection(value == TButtonLayout::blGlyphRight ? Qt::RightToLeft : Qt::LeftToRight);
}

// Adds the dotted focus frame to the current button while the navigator has the focus.
void TKVNavButton::paintEvent(QPaintEvent* event)
{
    QToolButton::paintEvent(event);
    if (!navigator_.hasFocus() || navigator_.FocusedButton() != index_)
        return;
    QRect focusRect = rect().adjusted(3, 3, -3, -3);
    if (isDown())
        focusRect.translate(1, 1);
    QPainter painter(this);
    painter.setPen(QPen(palette().color(QPalette::WindowText), 1, Qt::DotLine));
    painter.setBrush(Qt::NoBrush);
    // A one-pixel pen paints one pixel beyond the given size. In a 20 by 18 button the frame area
    // is 14 by 12, so a 13 by 11 rectangle is drawn to fill it.
    painter.drawRect(focusRect.adjusted(0, 0, -1, -1));
}

// The base class goes first so that isDown() is already set when the repeat timer starts to tick.
void TKVNavButton::mousePressEvent(QMouseEvent* event)
{
    QToolButton::mousePressEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    captured_ = true;
    navigator_.ButtonPressed(*this);
    if (autoRepeat_) {
        if (!repeatTimer_) {
            repeatTimer_ = new QTimer(this);
            connect(repeatTimer_, &QTimer::timeout, this, &TKVNavButton::RepeatTick);
        }
        // Set again on every press, because the last hold has left the timer at the shorter pause.
        repeatTimer_->setInterval(kInitRepeatPause);
        repeatTimer_->start();
    }
}

// The timer stops before the base class handles the release, since that emits clicked. The action
// may open a message box, and repeat ticks must not go on behind it.
void TKVNavButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        captured_ = false;
        if (repeatTimer_)
            repeatTimer_->stop();
    }
    QToolButton::mouseReleaseEvent(event);
}

// The first tick comes after 400 ms and the next ones 100 ms apart, so a hold of 650 ms gives
// ticks at 400, 500 and 600. Releasing over the button then adds the ordinary click, four steps in
// all.
void TKVNavButton::RepeatTick()
{
    if (repeatTimer_)
        repeatTimer_->setInterval(kRepeatPause);
    // The timer keeps running while the pointer is off the button, so the repeat resumes when it
    // returns.
    if (!isDown() || !captured_)
        return;
    try {
        navigator_.BtnClick(index_);
    } catch (...) {
        // BtnClick reports standard exceptions from the action itself, but one thrown by
        // BeforeAction gets here. Stopping the timer keeps the same failure from coming back every
        // 100 ms.
        if (repeatTimer_)
            repeatTimer_->stop();
        throw;
    }
}

// --- TKVNavDataLink ---

TKVNavDataLink::~TKVNavDataLink() { navigator_ = nullptr; }

// navigator_ is null from the start of the navigator's destructor, so late notifications are
// dropped here and in the two methods below.
void TKVNavDataLink::ActiveChanged()
{
    if (navigator_)
        navigator_->ActiveChanged();
}

void TKVNavDataLink::DataSetChanged()
{
    if (navigator_)
        navigator_->DataChanged();
}

void TKVNavDataLink::EditingChanged()
{
    if (navigator_)
        navigator_->EditingChanged();
}

// --- TKVDBNavigator ---

TKVDBNavigator::TKVDBNavigator(QWidget* parent) : QWidget(parent), dataLink_(this)
{
    setObjectName(QStringLiteral("KVDBNavigator"));
    setAutoFillBackground(true);
    setFocusPolicy(Qt::NoFocus);
    // The buttons must exist before the captions and the sizes can be set. AdjustSize changes both
    // arguments in place, so the resize below uses the corrected values.
    InitButtons();
    InitCaptions();
    int width = 241;
    int height = 25;
    AdjustSize(width, height);
    resize(width, height);
    ActiveChanged();
}

TKVDBNavigator::~TKVDBNavigator()
{
    // The link outlives this body: keep it from calling back into a navigator
    // that is half gone.
    dataLink_.navigator_ = nullptr;
    dataLink_.SetDataSource(nullptr);
}

void TKVDBNavigator::InitButtons()
{
    int x = 0;
    for (int i = 0; i < kNavButtonCount; ++i) {
        // The navigator is the Qt parent and so deletes the button; buttons_ only refers to it.
        auto* button = new TKVNavButton(*this, Nth(i));
        button->SetFlat(flat_);
        button->setVisible(visibleButtons_.Contains(Nth(i)));
        button->setEnabled(true);
        button->setGeometry(x, 0, kMinButtonWidth, kMinButtonHeight);
        if (showGlyph_)
            button->LoadGlyph();
        const TKVNavigateBtn index = Nth(i);
        connect(button, &QToolButton::clicked, this, [this, index] { BtnClick(index); });
        // AdjustSize and ActiveChanged test buttons_[0] to tell whether the bar has been built.
        buttons_[i] = button;
        x += kMinButtonWidth;
    }
    InitHints();
    // Only the two single-step moves repeat while held; holding Delete or Insert acts once.
    Button(TKVNavigateBtn::sbPrior)->SetAutoRepeat(true);
    Button(TKVNavigateBtn::sbNext)->SetAutoRepeat(true);
}

// Sets the built-in hints first and then lays the custom ones over them. With the list {"",
// "Back"} the first button keeps "First record" and the second shows "Back". Entries beyond the
// last button are ignored.
void TKVDBNavigator::InitHints()
{
    for (int i = 0; i < kNavButtonCount; ++i)
        buttons_[i]->setToolTip(NavButtonHint(Nth(i)));
    for (int i = 0; i < std::min<int>(kNavButtonCount, hints_.size()); ++i)
        if (!hints_[i].isEmpty())
            buttons_[i]->setToolTip(hints_[i]);
}

void TKVDBNavigator::InitCaptions()
{
    // Turning captions off empties the texts but keeps captions_, so the custom ones return when
    // captions are turned on again.
    for (int i = 0; i < kNavButtonCount; ++i)
        buttons_[i]->setText(showCaption_ ? NavButtonCaption(Nth(i)) : QString());
    if (showCaption_)
        for (int i = 0; i < std::min<int>(kNavButtonCount, captions_.size()); ++i)
            if (!captions_[i].isEmpty())
                buttons_[i]->setText(captions_[i]);
    // Has to follow the texts: a button goes from icon only to icon with text only when SetLayout
    // sees that its text is no longer empty.
    for (TKVNavButton* button : buttons_)
        button->SetLayout(layout_);
}

void TKVDBNavigator::SetDataSource(tavix::db::TDataSource* value)
{
    dataLink_.SetDataSource(value);
    ActiveChanged();
}

void TKVDBNavigator::SetVisibleButtons(TKVButtonSet value)
{
    visibleButtons_ = value;
    for (int i = 0; i < kNavButtonCount; ++i)
        buttons_[i]->setVisible(value.Contains(Nth(i)));
    // Fewer or more buttons share the width now, which may also change the navigator's own size.
    FitToButtons();
    update();
}

void TKVDBNavigator::SetFlat(bool value)
{
    if (flat_ == value)
        return;
    flat_ = value;
    for (TKVNavButton* button : buttons_)
        button->SetFlat(value);
}

void TKVDBNavigator::SetCaptions(const QStringList& value)
{
    captions_ = value;
    InitCaptions();
}

void TKVDBNavigator::SetHints(const QStringList& value)
{
    hints_ = value;
    InitHints();
}

void TKVDBNavigator::SetLayout(TButtonLayout value)
{
    if (layout_ == value)
        return;
    layout_ = value;
    for (TKVNavButton* button : buttons_)
        button->SetLayout(value);
}

void TKVDBNavigator::SetShowCaption(bool value)
{
    if (showCaption_ == value)
        return;
    showCaption_ = value;
    InitCaptions();
}

void TKVDBNavigator::SetShowGlyph(bool value)
{
    if (showGlyph_ == value)
        return;
    showGlyph_ = value;
    for (TKVNavButton* button : buttons_) {
        if (value)
            button->LoadGlyph();
        else
            button->ClearGlyph();
    }
}

void TKVDBNavigator::SetTabStop(bool value)
{
    tabStop_ = value;
    // Without a tab stop the navigator takes no focus from the keyboard or a click, and
    // ButtonPressed merely remembers the button.
    setFocusPolicy(value ? Qt::StrongFocus : Qt::NoFocus);
}

void TKVDBNavigator::Loaded()
{
    FitToButtons();
    InitHints();
    ActiveChanged();
}

void TKVDBNavigator::SetBounds(int left, int top, int width, int height)
{
    // Before the native window exists the size is corrected here; later the resize event does it
    // through FitToButtons.
    if (!testAttribute(Qt::WA_WState_Created))
        AdjustSize(width, height);
    setGeometry(left, top, width, height);
}

// Raises the size to the minimum, divides the width into equal slots and places every button. The
// caller gets the corrected size back and must apply it; only the buttons are moved here.
void TKVDBNavigator::AdjustSize(int& width, int& height)
{
    if (!buttons_[0])
        return;
    int count = 0;
    for (int i = 0; i < kNavButtonCount; ++i)
        if (visibleButtons_.Contains(Nth(i)))
            ++count;
    // Keeps the division below from failing when no button is visible.
    count = std::max(count, 1);
    if (visibleButtons_.Contains(TKVNavigateBtn::sbChoice) || visibleButtons_.Contains(TKVNavigateBtn::sbClear))
        ++count;  // room for the gap before them
    width = std::max(width, count * kMinButtonWidth);
    height = std::max(height, kMinButtonHeight);
    buttonWidth_ = width / count;
    const int full = count * buttonWidth_;
    // An unaligned bar shrinks to whole slots: with 10 slots, a width of 241 becomes 240. An
    // aligned bar keeps its width and spreads the rest.
    if (align_ == TAlign::alNone)
        width = full;
    // The pixels left over go one each to buttons spread evenly along the bar.
    const int remain = width - full;
    // An error accumulator hands out the spare pixels. For 4 slots in 103 pixels the slot is 25
    // and 3 remain; acc starts at 2 and runs through 3, 0, 1, 2, adding a pixel whenever it drops
    // below zero. The widths come out as 26, 25, 26, 26, which makes 103.
    int acc = count / 2;
    int x = 0;
    bool gapPending = true;
    for (int i = 0; i < kNavButtonCount; ++i) {
        TKVNavButton* button = buttons_[i];
        if (!visibleButtons_.Contains(Nth(i))) {
            // Hidden buttons are parked just past the right edge and take no part in the sharing.
            button->setGeometry(this->width() + 1, 0, buttonWidth_, this->height());
            continue;
        }
        int space = 0;
        if (remain != 0) {
            acc -= remain;
            if (acc < 0) {
                acc += count;
                space = 1;
            }
        }
        // Only the first visible one of the two opens the gap; the other follows directly after
        // it.
        if (IsGapButton(Nth(i)) && gapPending) {
            x += buttonWidth_ + space;
            gapPending = false;
        }
        button->setGeometry(x, 0, buttonWidth_ + space, this->height());
        x += buttonWidth_ + space;
    }
}

void TKVDBNavigator::FitToButtons()
{
    // The resize below can call resizeEvent at once, which leads back here; the flag stops that
    // recursion.
    if (adjusting_)
        return;
    adjusting_ = true;
    int width = this->width();
    int height = this->height();
    AdjustSize(width, height);
    if (width != this->width() || height != this->height()) {
        resize(width, height);
        // Place the buttons again at the height they now have.
        AdjustSize(width, height);
    }
    adjusting_ = false;
}

void TKVDBNavigator::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    FitToButtons();
}

void TKVDBNavigator::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::EnabledChange)
        ActiveChanged();
}

bool TKVDBNavigator::IsOn() const { return isEnabled() && dataLink_.Active(); }

// Called when the data source, its activity or the navigator's enabled state changes. When the bar
// is off, every button is disabled without looking at the dataset.
void TKVDBNavigator::ActiveChanged()
{
    if (!buttons_[0])
        return;
    if (!IsOn()) {
        for (TKVNavButton* button : buttons_)
            button->setEnabled(false);
        return;
    }
    // The order matters: both methods set Copy, Filter, Find, Print, Export, Choice and Clear, and
    // the editing rules must have the last word.
    DataChanged();
    EditingChanged();
}

void TKVDBNavigator::DataChanged()
{
    const bool on = IsOn();
    TDataSet* dataSet = on ? dataLink_.DataSet() : nullptr;
    const bool bof = dataSet && dataSet->Bof();
    const bool eof = dataSet && dataSet->Eof();
    const bool canModify = dataSet && dataSet->CanModify();
    // Being at the start and at the end at once means an empty dataset. First, Prior, Next, Last,
    // Copy, Delete and Choice are then disabled.
    const bool hasRecords = !(bof && eof);
    using B = TKVNavigateBtn;
    Button(B::sbFirst)->setEnabled(on && !bof);
    Button(B::sbPrior)->setEnabled(on && !bof);
    Button(B::sbNext)->setEnabled(on && !eof);
    Button(B::sbLast)->setEnabled(on && !eof);
    Button(B::sbCopy)->setEnabled(on && canModify && hasRecords);
    Button(B::sbDelete)->setEnabled(on && canModify && hasRecords);
    for (B button : {B::sbFilter, B::sbFind, B::sbPrint, B::sbExport})
        Button(button)->setEnabled(on);
    Button(B::sbChoice)->setEnabled(on && hasRecords);
    Button(B::sbClear)->setEnabled(true);
}

// Post and Cancel need a change in progress, while Copy, Edit and the search and output buttons
// need there to be none. Insert stays available in both cases.
void TKVDBNavigator::EditingChanged()
{
    const bool on = IsOn();
    TDataSet* dataSet = on ? dataLink_.DataSet() : nullptr;
    const bool canModify = dataSet && dataSet->CanModify();
    const bool editing = dataLink_.Editing();
    const bool hasRecords = dataSet && !(dataSet->Bof() && dataSet->Eof());
    using B = TKVNavigateBtn;
    Button(B::sbInsert)->setEnabled(on && canModify);
    Button(B::sbCopy)->setEnabled(on && canModify && !editing);
    Button(B::sbEdit)->setEnabled(on && canModify && !editing);
    Button(B::sbPost)->setEnabled(on && canModify && editing);
    Button(B::sbCancel)->setEnabled(on && canModify && editing);
    Button(B::sbRefresh)->setEnabled(on);
    for (B button : {B::sbFilter, B::sbFind, B::sbPrint, B::sbExport, B::sbClear})
        Button(button)->setEnabled(on && !editing);
    // Reads back the state of Clear set just above, so this line has to stay after the loop.
    Button(B::sbChoice)->setEnabled(Button(B::sbClear)->isEnabled() && hasRecords);
}

// The common path for mouse, repeat timer and keyboard. It does not look at whether the button is
// enabled; the callers see to that.
void TKVDBNavigator::BtnClick(TKVNavigateBtn button)
{
    tavix::db::TDataSource* source = DataSource();
    if (!source || source->State() == TDataSetState::dsInactive)
        return;
    bool canClick = true;
    // The handler can veto the action by clearing canClick; OnClick is then skipped as well.
    if (BeforeAction)
        BeforeAction(*this, button, canClick);
    if (!canClick)
        return;
    // OnClick runs only after the action has succeeded, and its own exceptions are reported in the
    // same way.
    try {
        DoAction(button);
        if (OnClick)
            OnClick(*this, button);
    } catch (const tavix::sys::EAbort&) {
        // A silent abort ends the action without a word.
    } catch (const std::exception& error) {
        tavix::ui::MessageDlg(QString::fromStdString(error.what()), TMsgDlgType::mtError, {TMsgDlgBtn::mbOK});
    }
}

// Relies on BtnClick having checked the data source. For Insert, Edit, Delete, Post, Cancel and
// Refresh a handler takes over the whole job, so the dataset's own method is not called as well.
void TKVDBNavigator::DoAction(TKVNavigateBtn button)
{
    TDataSet* dataSet = DataSource()->DataSet();
    using B = TKVNavigateBtn;
    switch (button) {
    case B::sbFirst: dataSet->First(); break;
    case B::sbPrior: dataSet->Prior(); break;
    case B::sbNext: dataSet->Next(); break;
    case B::sbLast: dataSet->Last(); break;
    case B::sbInsert:
        if (OnAppendRecord)
            OnAppendRecord(*this);
        else
            dataSet->Insert();
        break;
    case B::sbCopy:
        // Unlike the other cases, the copy is made even when there is a handler. The handler then
        // gets true, which tells it apart from a plain edit.
        CopyRecord();
        if (OnEditRecord)
            OnEditRecord(*this, true);
        break;
    case B::sbDelete: DeleteRecord(); break;
    case B::sbEdit:
        if (OnEditRecord)
            OnEditRecord(*this, false);
        else
            dataSet->Edit();
        break;
    // These four have no action of their own; the program learns of them through BeforeAction and
    // OnClick.
    case B::sbFilter:
    case B::sbFind:
    case B::sbChoice:
    case B::sbClear: break;
    case B::sbPrint:
        if (OnPrintData)
            OnPrintData(*this);
        break;
    case B::sbExport:
        if (OnExportData)
            OnExportData(*this);
        break;
    case B::sbPost:
        if (OnPostData)
            OnPostData(*this);
        else
            dataSet->Post();
        break;
    case B::sbCancel:
        if (OnCancelData)
            OnCancelData(*this);
        else
            dataSet->Cancel();
        break;
    case B::sbRefresh:
        if (OnRefreshData)
            OnRefreshData(*this);
        else
            RefreshData();
        break;
    }
}

// All values are read before Insert, because afterwards the fields belong to the new record and
// the source values could no longer be read from them.
void TKVDBNavigator::CopyRecord()
{
    TDataSet* dataSet = DataSource()->DataSet();
    std::vector<tavix::sys::Variant> values;
    values.reserve(dataSet->FieldCount());
    for (int i = 0; i < dataSet->FieldCount(); ++i)
        values.push_back(dataSet->Fields()[i]->Value());
    dataSet->Insert();
    // A field that refuses its value stops the copy with the dataset's own
    // message; the new record keeps the values assigned so far.
    for (int i = 0; i < dataSet->FieldCount() && i < int(values.size()); ++i)
        dataSet->Fields()[i]->SetValue(values[i]);
}

void TKVDBNavigator::DeleteRecord()
{
    // With a handler no question is asked here; confirming is then up to the handler.
    if (OnDeleteRecord) {
        OnDeleteRecord(*this);
        return;
    }
    if (confirmDelete_ &&
        tavix::ui::MessageDlg(QString::fromLatin1(SDeleteRecordConfirm), TMsgDlgType::mtConfirmation,
                              tavix::ui::mbOKCancel) != TModalResult::mrOk)
        return;
    DataSource()->DataSet()->Delete();
}

// Settles unsaved changes, then closes and reopens the dataset and returns to the same record
// where possible.
void TKVDBNavigator::RefreshData()
{
    TDataSet* dataSet = DataSource() ? DataSource()->DataSet() : nullptr;
    if (!dataSet)
        return;
    const TDataSetState state = dataSet->State();
    // Done before the check for cached updates, so that the question below takes the record just
    // posted into account.
    if ((state == TDataSetState::dsEdit || state == TDataSetState::dsInsert) && dataSet->CanModify())
        dataSet->Post();
    // The cast gives null for a dataset without cached updates, which skips the question.
    if (auto* cached = dynamic_cast<tavix::db::ICachedUpdates*>(dataSet);
        cached && cached->CachedUpdates() && cached->UpdatesPending()) {
        const TModalResult answer = tavix::ui::MessageDlg(QString::fromLatin1(SSaveCachedUpdates),
                                                          TMsgDlgType::mtConfirmation, tavix::ui::mbYesNoCancel);
        // Anything but Yes or No abandons the refresh and leaves the cached updates pending. An
        // edit posted above stays posted.
        if (answer != TModalResult::mrYes && answer != TModalResult::mrNo)
            return;
        try {
            if (answer == TModalResult::mrYes)
                cached->ApplyUpdates();
            else
                cached->CancelUpdates();
        } catch (...) {
            tavix::ui::MessageDlg(QString::fromLatin1(SCannotSaveCachedUpdates), TMsgDlgType::mtError,
                                  {TMsgDlgBtn::mbOK});
            // Leaves the dataset open, since closing it after a failed save could lose the pending
            // changes.
            return;
        }
    }
    tavix::db::TBookmark bookmark = dataSet->GetBookmark();
    dataSet->Close();
    dataSet->Open();
    try {
        // The bookmarked record may be gone after the reopening; the first record is then shown
        // instead.
        dataSet->GotoBookmark(bookmark);
    } catch (const std::exception&) {
        dataSet->First();
    }
    dataSet->FreeBookmark(bookmark);
}

void TKVDBNavigator::ButtonPressed(TKVNavButton& button)
{
    const TKVNavigateBtn old = focusedButton_;
    // Set before setFocus, because focusInEvent repaints whichever button is current.
    focusedButton_ = button.Index();
    if (tabStop_ && !hasFocus() && isEnabled() && isVisible()) {
        setFocus(Qt::MouseFocusReason);
    } else if (tabStop_ && hasFocus() && old != focusedButton_) {
        // With the focus already here no focus event comes, so the old and the new button are
        // repainted directly.
        Button(old)->update();
        Button(focusedButton_)->update();
    }
}

void TKVDBNavigator::MoveFocus(TKVNavigateBtn to)
{
    if (to == focusedButton_)
        return;
    const TKVNavigateBtn old = focusedButton_;
    focusedButton_ = to;
    // The old button has to lose its frame and the new one to gain it, hence two repaints.
    Button(old)->update();
    Button(to)->update();
}

void TKVDBNavigator::keyPressEvent(QKeyEvent* event)
{
    int target = Ord(focusedButton_);
    switch (event->key()) {
    case Qt::Key_Space:
        // The space bar on a disabled button does nothing, but the key still counts as handled.
        if (Button(focusedButton_)->isEnabled())
            BtnClick(focusedButton_);
        return;
    case Qt::Key_Left:
        // Steps over hidden buttons: with ordinals 1 and 2 hidden, Left on 3 goes to 0. Disabled
        // buttons are still visited, and there is no wrapping at either end.
        do {
            if (target > 0)
                --target;
        } while (target > 0 && !visibleButtons_.Contains(Nth(target)));
        MoveFocus(Nth(target));
        return;
    case Qt::Key_Right:
        do {
            if (target < kNavButtonCount - 1)
                ++target;
        } while (target < kNavButtonCount - 1 && !visibleButtons_.Contains(Nth(target)));
        MoveFocus(Nth(target));
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void TKVDBNavigator::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    // The button paints its frame by asking whether the navigator has the focus, so a focus change
    // must repaint it; focusOutEvent does the same to remove the frame.
    Button(focusedButton_)->update();
}

void TKVDBNavigator::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    Button(focusedButton_)->update();
}

} // namespace tavix::controls
