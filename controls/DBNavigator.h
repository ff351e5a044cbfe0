// The data navigator: a bar of up to 17 buttons that moves through, edits and
// hands on the records of the dataset behind a data source, with an event
// before every action, events that replace the built-in actions, a confirmed
// delete and a refresh that settles cached updates before reopening.
#pragma once

// moc cannot parse the standard library's concepts that the value headers reach.
#ifndef Q_MOC_RUN
#include "controls/NavigateBtn.h"
#include "platform/db/DataLink.h"
#include "platform/ui/EnumSet.h"
#endif

#include <QStringList>
#include <QToolButton>
#include <QWidget>

#include <array>
#include <functional>

class QTimer;

namespace tavix::db {
class TDataSource;
}

namespace tavix::controls {

using TKVButtonSet = tavix::ui::EnumSet<TKVNavigateBtn>;

inline constexpr int kNavButtonCount = 17;

// sbFirst .. sbLast, sbInsert, sbDelete, sbEdit, sbPost, sbCancel, sbRefresh (0x70DF).
inline constexpr TKVButtonSet kDefaultVisibleButtons{
    TKVNavigateBtn::sbFirst, TKVNavigateBtn::sbPrior,  TKVNavigateBtn::sbNext,   TKVNavigateBtn::sbLast,
    TKVNavigateBtn::sbInsert, TKVNavigateBtn::sbDelete, TKVNavigateBtn::sbEdit,  TKVNavigateBtn::sbPost,
    TKVNavigateBtn::sbCancel, TKVNavigateBtn::sbRefresh};

// The resource name part, default caption and default hint of a button.
const char* NavButtonName(TKVNavigateBtn button);
QString NavButtonCaption(TKVNavigateBtn button);
QString NavButtonHint(TKVNavigateBtn button);

// Where the owner docks the control; only alNone lets the layout rule trim
// the width to whole buttons.
enum class TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };

enum class TButtonLayout { blGlyphLeft, blGlyphRight, blGlyphTop, blGlyphBottom };

inline constexpr const char* SDeleteRecordConfirm = "Delete a record?";
inline constexpr const char* SSaveCachedUpdates = "Do you really want to save a changes on the Database Server?";
inline constexpr const char* SCannotSaveCachedUpdates =
    "Can't save a data! Check a Server connection or data validation.";

class TKVDBNavigator;

class TKVNavButton : public QToolButton {
    Q_OBJECT
public:
    TKVNavButton(TKVDBNavigator& navigator, TKVNavigateBtn index);
    ~TKVNavButton() override;

    TKVNavigateBtn Index() const { return index_; }
    bool AutoRepeat() const { return autoRepeat_; }
    void SetAutoRepeat(bool value) { autoRepeat_ = value; }
    // Created on the first press of a repeating button.
    QTimer* RepeatTimer() const { return repeatTimer_; }
    // One tick of the repeat timer: later ticks come faster, and each clicks
    // while the button is still held down.
    void RepeatTick();
    // The bitmap with the normal and the disabled glyph side by side.
    void LoadGlyph();
    void ClearGlyph();
    bool HasGlyph() const { return !icon().isNull(); }
    bool Flat() const { return autoRaise(); }
    void SetFlat(bool value) { setAutoRaise(value); }
    void SetLayout(TButtonLayout value);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    TKVDBNavigator& navigator_;
    TKVNavigateBtn index_;
    bool autoRepeat_ = false;
    // Set from press to release: the button holds the mouse.
    bool captured_ = false;
    QTimer* repeatTimer_ = nullptr;
};

class TKVNavDataLink : public tavix::db::TDataLink {
public:
    explicit TKVNavDataLink(TKVDBNavigator* navigator) : navigator_(navigator) {}
    ~TKVNavDataLink() override;

protected:
    void ActiveChanged() override;
    void DataSetChanged() override;
    void EditingChanged() override;

private:
    friend class TKVDBNavigator;
    TKVDBNavigator* navigator_;
};

class TKVDBNavigator : public QWidget {
    Q_OBJECT
public:
    using TNotifyEvent = std::function<void(TKVDBNavigator& Sender)>;
    using ENavBefore = std::function<void(TKVDBNavigator& Sender, TKVNavigateBtn& Button, bool& CanClick)>;
    using ENavClick = std::function<void(TKVDBNavigator& Sender, TKVNavigateBtn Button)>;
    using TEditRecord = std::function<void(TKVDBNavigator& Sender, bool IsCopy)>;

    explicit TKVDBNavigator(QWidget* parent = nullptr);
    ~TKVDBNavigator() override;

    // --- Properties ---
    tavix::db::TDataSource* DataSource() const { return dataLink_.DataSource(); }
    void SetDataSource(tavix::db::TDataSource* value);
    TKVButtonSet VisibleButtons() const { return visibleButtons_; }
    void SetVisibleButtons(TKVButtonSet value);
    bool Flat() const { return flat_; }
    void SetFlat(bool value);
    const QStringList& Captions() const { return captions_; }
    void SetCaptions(const QStringList& value);
    const QStringList& Hints() const { return hints_; }
    void SetHints(const QStringList& value);
    TButtonLayout Layout() const { return layout_; }
    void SetLayout(TButtonLayout value);
    bool ShowCaption() const { return showCaption_; }
    void SetShowCaption(bool value);
    bool ShowGlyph() const { return showGlyph_; }
    void SetShowGlyph(bool value);
    bool ConfirmDelete() const { return confirmDelete_; }
    void SetConfirmDelete(bool value) { confirmDelete_ = value; }
    TAlign Align() const { return align_; }
    void SetAlign(TAlign value) { align_ = value; }
    bool TabStop() const { return tabStop_; }
    void SetTabStop(bool value);

    TKVNavButton* Button(TKVNavigateBtn button) const { return buttons_[static_cast<int>(button)]; }
    TKVNavigateBtn FocusedButton() const { return focusedButton_; }
    int ButtonWidth() const { return buttonWidth_; }

    // What the owner calls once it has set the properties: layout, hints
    // and the active rule.
    void Loaded();
    // Sets the bounds; before the control is shown the layout rule fits them first.
    void SetBounds(int left, int top, int width, int height);
    // The action routine: what a click, the space key or a repeat tick runs.
    void BtnClick(TKVNavigateBtn button);

    // --- Events ---
    ENavBefore BeforeAction;
    ENavClick OnClick;
    TNotifyEvent OnAppendRecord;
    TEditRecord OnEditRecord;
    TNotifyEvent OnDeleteRecord;
    TNotifyEvent OnPostData;
    TNotifyEvent OnCancelData;
    TNotifyEvent OnRefreshData;
    TNotifyEvent OnPrintData;
    TNotifyEvent OnExportData;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    friend class TKVNavButton;
    friend class TKVNavDataLink;

    void InitButtons();
    void InitHints();
    void InitCaptions();
    // Fits the wanted size to whole buttons and places them.
    void AdjustSize(int& width, int& height);
    // Runs the layout rule on the current size and resizes when it differs.
    void FitToButtons();
    void ActiveChanged();
    void DataChanged();
    void EditingChanged();
    void DoAction(TKVNavigateBtn button);
    void CopyRecord();
    void DeleteRecord();
    void RefreshData();
    void ButtonPressed(TKVNavButton& button);
    void MoveFocus(TKVNavigateBtn to);
    bool IsOn() const;

    TKVNavDataLink dataLink_;
    std::array<TKVNavButton*, kNavButtonCount> buttons_{};
    TKVButtonSet visibleButtons_ = kDefaultVisibleButtons;
    QStringList captions_;
    QStringList hints_;
    bool flat_ = false;
    TButtonLayout layout_ = TButtonLayout::blGlyphLeft;
    bool showCaption_ = false;
    bool showGlyph_ = true;
    bool confirmDelete_ = true;
    bool tabStop_ = false;
    bool adjusting_ = false;
    TAlign align_ = TAlign::alNone;
    int buttonWidth_ = 0;
    TKVNavigateBtn focusedButton_ = TKVNavigateBtn::sbFirst;
};

} // namespace tavix::controls
