// The shared BLOB editor window and the grid's way of opening it for the
// selected cell (ShowBlobEditor, and the double click with eoBLOBEditor).
#include "controls/BlobEditor.h"

#include "controls/KVDBGrid.h"
#include "platform/db/DataSet.h"
#include "platform/db/Field.h"
#include "platform/sys/Exception.h"
#include "platform/ui/Dialogs.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>

namespace tavix::controls {

using tavix::db::TDataSetState;
using tavix::db::TField;
using tavix::db::TFieldType;

namespace {

// Opens one shared modal window on a field's value and writes the edited value back when OK is
// pressed. A double click or ShowBlobEditor finds the selected column's field and passes it to
// Edit, which shows either the memo or the picture panel, runs the dialog and compares the result
// with what was shown at the start. The panel's buttons change only picture_, so the field itself
// is not touched before OK. The enabled state of the OK button carries the permission to write
// from the start of Edit to its end.
constexpr const char* kPictureFilter =
    "All pictures (*.png *.jpg *.jpeg *.bmp *.gif *.xpm *.ppm);;Portable network graphics (*.png);;"
    "JPEG pictures (*.jpg *.jpeg);;Bitmaps (*.bmp)";

// A function rather than a plain variable, so that the captureless clean-up routine in Instance
// can reach the pointer too. QPointer turns null by itself when the window is deleted.
QPointer<TBlobEditor>& EditorWindow()
{
    static QPointer<TBlobEditor> window;
    return window;
}

} // namespace

bool IsBinaryField(const TField& field)
{
    // Graphic fields are not listed: they fall to the default and are edited as pictures, not as
    // text.
    switch (field.DataType()) {
    case TFieldType::ftBytes: case TFieldType::ftVarBytes: case TFieldType::ftBlob: case TFieldType::ftTypedBinary:
    case TFieldType::ftParadoxOle: case TFieldType::ftDBaseOle:
        return true;
    default: return false;
    }
}

TBlobEditor& TBlobEditor::Instance()
{
    QPointer<TBlobEditor>& window = EditorWindow();
    if (!window) {
        window = new TBlobEditor();
        // Kept for the rest of the run; freed with the application.
        qAddPostRoutine([] { delete EditorWindow().data(); });
    }
    return *window;
}

// Builds both editing surfaces at the same place and hides them; Edit shows the one that suits the
// field.
TBlobEditor::TBlobEditor() : QDialog(nullptr, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                                   Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint)
{
    setObjectName("BlobEditor");
    ok_ = new QPushButton("&OK", this);
    ok_->setDefault(true);
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
    cancel_ = new QPushButton("&Cancel", this);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    memo_ = new QPlainTextEdit(this);
    memo_->setObjectName("Memo");
    memo_->setLineWrapMode(QPlainTextEdit::NoWrap);
    memo_->move(5, 5);
    memo_->hide();
    panel_ = new QFrame(this);
    panel_->setObjectName("Panel");
    panel_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel_->move(5, 5);
    panel_->hide();
    image_ = new QLabel(panel_);
    image_->setAlignment(Qt::AlignCenter);
    image_->move(5, 5);
    int h = ok_->sizeHint().height();
    int top = 5;
    load_ = new QPushButton("Load", panel_);
    save_ = new QPushButton("Save", panel_);
    copy_ = new QPushButton("Copy", panel_);
    paste_ = new QPushButton("Paste", panel_);
    clear_ = new QPushButton("Clear", panel_);
    // Only the vertical places are settled here; LayOut sets the width and the horizontal place.
    // With h = 24 the tops are 5, 34, 63, 92 and 121.
    for (QPushButton* button : {load_, save_, copy_, paste_, clear_}) {
        button->move(0, top);
        top += h + 5;
    }
    connect(load_, &QPushButton::clicked, this, [this] { LoadPicture(); });
    connect(save_, &QPushButton::clicked, this, [this] { SavePicture(); });
    connect(copy_, &QPushButton::clicked, this, [this] {
        if (!picture_.isNull())
            QApplication::clipboard()->setImage(picture_);
    });
    connect(paste_, &QPushButton::clicked, this, [this] {
        QImage image = QApplication::clipboard()->image();
        // A clipboard without an image leaves the current picture alone.
        if (!image.isNull())
            SetPicture(image);
    });
    connect(clear_, &QPushButton::clicked, this, [this] { SetPicture(QImage()); });
    resize(480, 360);
    if (QScreen* screen = QApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    // Qt holds back the resize event until the window is shown, but Edit scales the first picture
    // before that. Without this call the picture would be fitted to the label's initial size.
    LayOut();
}

void TBlobEditor::LayOut()
{
    int w = width();
    int h = height();
    int b = ok_->sizeHint().height();
    ok_->resize(ok_->sizeHint());
    cancel_->resize(cancel_->sizeHint());
    ok_->move(w - 2 * ok_->width() - 10, h - b - 5);
    cancel_->move(w - cancel_->width() - 5, h - b - 5);
    // The memo and the panel start at 5 and end 10 pixels above the buttons. With h = 360 and b =
    // 30 they are 310 high and end at 315; the buttons run from 325 to 355.
    memo_->resize(w - 10, h - b - 20);
    panel_->resize(w - 10, h - b - 20);
    QRect client = panel_->contentsRect();
    int loadWidth = load_->sizeHint().width();
    // The 15 pixels are the left margin, the gap before the buttons and the right margin, 5 each.
    // The lower bound of 1 keeps the size from becoming empty or negative in a tiny window.
    image_->resize(std::max(client.width() - loadWidth - 15, 1), std::max(client.height() - 10, 1));
    for (QPushButton* button : {load_, save_, copy_, paste_, clear_}) {
        button->resize(loadWidth, button->sizeHint().height());
        button->move(client.width() - loadWidth - 5, button->y());
    }
}

void TBlobEditor::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    LayOut();
}

// The caption must match the button's text exactly; the result is null when no panel button has
// it.
QPushButton* TBlobEditor::PanelButton(const QString& caption) const
{
    for (QPushButton* button : {load_, save_, copy_, paste_, clear_})
        if (button->text() == caption)
            return button;
    return nullptr;
}

// picture_ keeps the full-size image, which is what gets copied, saved and written to the field;
// the label gets only a scaled copy. Small pictures are enlarged as well: in a 300 by 200 label, a
// 600 by 200 picture shows as 300 by 100, and a 30 by 10 one does too.
void TBlobEditor::SetPicture(const QImage& picture)
{
    picture_ = picture;
    image_->setPixmap(picture.isNull() ? QPixmap()
                                       : QPixmap::fromImage(picture.scaled(image_->size(), Qt::KeepAspectRatio)));
}

void TBlobEditor::LoadPicture()
{
    tavix::ui::TOpenDialog dialog;
    dialog.SetFilter(kPictureFilter);
    if (!dialog.Execute())
        return;
    QImage image(dialog.FileName());
    // A file that cannot be decoded is reported, and the picture shown before stays in place.
    if (image.isNull()) {
        tavix::ui::MessageDlg(QString("Cannot read the picture %1.").arg(dialog.FileName()),
                              tavix::ui::TMsgDlgType::mtError, tavix::ui::TMsgDlgButtons{tavix::ui::TMsgDlgBtn::mbOK});
        return;
    }
    SetPicture(image);
}

void TBlobEditor::SavePicture()
{
    tavix::ui::TSaveDialog dialog;
    dialog.SetFilter(kPictureFilter);
    dialog.SetDefaultExt("png");
    if (!dialog.Execute())
        return;
    // Saving also fails for a null picture, so pressing Save with nothing loaded ends in this
    // message.
    if (!picture_.save(dialog.FileName()))
        tavix::ui::MessageDlg(QString("Cannot write the picture %1.").arg(dialog.FileName()),
                              tavix::ui::TMsgDlgType::mtError, tavix::ui::TMsgDlgButtons{tavix::ui::TMsgDlgBtn::mbOK});
}

void TBlobEditor::Edit(TField& field, const QFont& font, bool readOnly)
{
    bool graphic = field.DataType() == TFieldType::ftGraphic;
    // Bytes shown as text cannot come back unchanged: such a value is only looked at.
    bool binary = IsBinaryField(field);
    // Set afresh on each call, because the window is shared and still has the state left by the
    // previous field.
    ok_->setEnabled(!readOnly && field.CanModify() && !binary);
    memo_->setVisible(!graphic);
    panel_->setVisible(graphic);
    if (graphic) {
        std::string bytes = field.AsString();
        QImage picture;
        picture.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), int(bytes.size()));
        SetPicture(picture);
    } else {
        memo_->setFont(font);
        try {
            memo_->setPlainText(QString::fromStdString(field.AsString()));
        } catch (const tavix::sys::Exception& error) {
            // The error text takes the place of the value. The comparison text is taken after
            // this, so an untouched message is not written to the field.
            memo_->setPlainText(QString("(%1)").arg(QString::fromStdString(error.what())));
        }
        memo_->setReadOnly(binary);
    }
    // Taken from the memo and not from the field, because the memo turns CR LF line ends into LF.
    // Comparing with the field's own text would report a change nobody made.
    QString text = memo_->toPlainText();
    QImage before = picture_;
    setWindowTitle(QString::fromStdString(field.FieldName()));
    // The result alone is not enough: with OK disabled nothing may be written, however the dialog
    // was accepted.
    if (tavix::ui::Execute(*this) != tavix::ui::TModalResult::mrOk || !ok_->isEnabled())
        return;
    tavix::db::TDataSet* dataSet = field.DataSet();
    // A dataset already editing or inserting is left in that state. The switch happens before the
    // comparison, so OK on an unchanged value reaches it too.
    if (dataSet && dataSet->State() != TDataSetState::dsEdit && dataSet->State() != TDataSetState::dsInsert)
        dataSet->Edit();
    if (graphic) {
        if (picture_.isNull()) {
            field.Clear();
        } else if (picture_ != before) {
            // A changed picture is stored as PNG, whatever format it was loaded from; an unchanged
            // one keeps its original bytes.
            QByteArray png;
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            picture_.save(&buffer, "PNG");
            field.SetAsString(std::string(png.constData(), std::size_t(png.size())));
        }
    } else if (memo_->toPlainText() != text) {
        // An untouched memo keeps its bytes exactly as they were.
        field.SetAsString(memo_->toPlainText().toStdString());
    }
}

void TKVDBGrid::ShowBlobEditor()
{
    int index = SelectedIndex();
    // Fixed columns and a selection outside the column list open nothing.
    if (index < 0 || index < FixedCols() || index >= Columns().Count())
        return;
    TKVDBColumn& column = *Columns().Items(index);
    TField* field = column.Field();
    // Besides BLOBs, long fields qualify: a size of 257 opens the editor, 256 does not.
    if (!field || !(field->IsBlob() || field->Size() > 256))
        return;
    TBlobEditor::Instance().Edit(*field, column.Font(), column.ReadOnly() || ReadOnly());
}

void TKVDBGrid::DblClick()
{
    // A handler replaces the built-in action entirely, even when the option is set.
    if (OnDblClick)
        OnDblClick(*this);
    else if (exOptions_.Contains(TExOption::eoBLOBEditor))
        ShowBlobEditor();
}

} // namespace tavix::controls
