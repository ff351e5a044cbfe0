// The BLOB viewer: reading the field into one memory block, the size label
// and the "&Clear" command.
#include "app/dialogs/BlobView/BlobViewDlg.h"

#include "app/dialogs/HexDump/HexDump.h"
#include "app/log/Application.h"
#include "platform/db/DBConsts.h"
#include "platform/db/DBError.h"
#include "platform/db/DataSet.h"
#include "platform/db/DataSource.h"
#include "platform/db/Field.h"
#include "platform/sys/FormatFloat.h"
#include "platform/ui/Dialogs.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <limits>

namespace tavix::app {

namespace {

// Shows a BLOB's bytes from a private copy and lets the user empty the field. ViewBlob builds the
// dialog on the stack, Prepare checks the field and binds the data source, and each relevant data
// change reads the copy anew. The hex dump only points into that copy, so its pointer is dropped
// before the buffer is freed and set again after it is filled. Clearing works on the dataset, not
// on the copy.
const char* const SBlobTooLargeToView = "Field '%s' holds %s bytes, more than the viewer can show (%s)";

} // namespace

TBlobViewDlg::TBlobViewDlg(QWidget* parent) : QDialog(parent), FDataSource(std::make_unique<db::TDataSource>())
{
    setObjectName("BlobViewDlg");
    HexPanel = new QWidget(this);
    HexPanel->setObjectName("HexPanel");
    // A layout built with the panel as its parent installs itself there, so layout() on the next
    // line is not null.
    new QVBoxLayout(HexPanel);
    HexPanel->layout()->setContentsMargins(0, 0, 0, 0);
    lblBlobSize = new QLabel(this);
    lblBlobSize->setObjectName("lblBlobSize");
    chkShowAddress = new QCheckBox("Show Address", this);
    chkShowAddress->setObjectName("chkShowAddress");
    btnClear = new QPushButton("&Clear", this);
    btnClear->setObjectName("btnClear");
    // Keeps Enter from emptying the field: Close is the default button, and Clear does not become
    // it by taking focus.
    btnClear->setAutoDefault(false);
    btnClear->setEnabled(false);
    btnClose = new QPushButton("Close", this);
    btnClose->setObjectName("btnClose");
    btnClose->setDefault(true);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(lblBlobSize);
    bottom->addWidget(chkShowAddress);
    bottom->addStretch(1);
    bottom->addWidget(btnClear);
    bottom->addWidget(btnClose);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(HexPanel, 1);
    layout->addLayout(bottom);
    resize(560, 360);

    connect(chkShowAddress, &QCheckBox::toggled, this, [this](bool checked) {
        // There is no dump until Prepare has run; Prepare then takes over the box's state itself.
        if (FHexDump != nullptr)
            FHexDump->SetShowAddress(checked);
    });
    // A failure must not unwind through Qt's signal code; it goes to the
    // application's handling as any unhandled one does.
    connect(btnClear, &QPushButton::clicked, this, [this] {
        try {
            btnClearClick();
        } catch (...) {
            HandleException(this, std::current_exception());
        }
    });
    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);
    FDataSource->OnDataChange = [this](db::TDataSource&, db::TField* field) {
        // A null field stands for a change not tied to one field, such as a move to another
        // record. Changes to other fields do not cause a read.
        if (field == nullptr || field == FField)
            DataSourceDataChange(field);
    };
}

// The handler goes first, so that unbinding the dataset cannot start another read. The dump is a
// child widget and outlives FCopy, which is destroyed before the base class deletes the children,
// so it must let go of the buffer here.
TBlobViewDlg::~TBlobViewDlg()
{
    FDataSource->OnDataChange = nullptr;
    FDataSource->SetDataSet(nullptr);
    if (FHexDump != nullptr)
        FHexDump->SetDataPointer(nullptr);
}

void TBlobViewDlg::Prepare(db::TDataSet& dataSet, const std::string& fieldName)
{
    db::TField* field = dataSet.FieldByName(fieldName);
    if (!field->IsBlob())
        db::DatabaseErrorFmt(db::consts::SFieldTypeMismatch, {field->FieldName(), "Blob", field->ClassDesc()});
    FField = field;
    setWindowTitle(QString("Field: %1").arg(QString::fromStdString(field->FieldName())));
    // Each call adds a new dump to the panel, so Prepare is for one call per dialog.
    FHexDump = new THexDump(HexPanel);
    FHexDump->setFont(QFont("Courier"));
    HexPanel->layout()->addWidget(FHexDump);
    FHexDump->SetRelativeAddress(true);
    FHexDump->SetShowAddress(chkShowAddress->isChecked());
    // Field and dump must be set before binding, which may already fire the change handler. FRead
    // tells whether it did; if not, the read is started by hand, so the BLOB is read either way.
    FRead = false;
    FDataSource->SetDataSet(&dataSet);
    if (!FRead)
        DataSourceDataChange(nullptr);
}

void TBlobViewDlg::DataSourceDataChange(db::TField*)
{
    db::TDataSet* dataSet = FDataSource->DataSet();
    if (dataSet == nullptr || FField == nullptr)
        return;
    FRead = true;
    FHexDump->SetDataPointer(nullptr);
    // clear() alone keeps the capacity; shrinking asks for the old block back before the next BLOB
    // is loaded.
    FCopy.clear();
    FCopy.shrink_to_fit();
    // Stays off until bytes have been read, so an error on the way leaves nothing to clear by
    // mistake.
    btnClear->setEnabled(false);
    auto stream = dataSet->CreateBlobStream(FField, db::TBlobStreamMode::bmRead);
    const std::int64_t size = stream->Size();
    lblBlobSize->setText(QString("Blob size: %1 byte(s)")
                             .arg(QString::fromStdString(sys::FormatFloat(",0", double(size)))));
    // The hex dump counts bytes in 32 bits; a larger BLOB would wrap.
    if (size > std::numeric_limits<std::int32_t>::max())
        db::DatabaseErrorFmt(SBlobTooLargeToView,
            {FField->FieldName(), sys::FormatFloat(",0", double(size)),
             sys::FormatFloat(",0", double(std::numeric_limits<std::int32_t>::max()))});
    if (size > 0) {
        FCopy.resize(std::size_t(size));
        stream->SetPosition(0);
        std::int64_t done = 0;
        // A read may deliver less than asked, so the loop goes on until the size is reached or
        // nothing more comes. If 10,000 bytes are announced and reads give 4,096, 4,096 and 0, the
        // copy is cut to 8,192 and the dump shows those.
        while (done < size) {
            const std::int64_t read = stream->Read(FCopy.data() + done, size - done);
            if (read <= 0)
                break;
            done += read;
        }
        FCopy.resize(std::size_t(done));
        FHexDump->SetDataPointer(FCopy.data());
        FHexDump->SetDataSize(std::int32_t(done));
    }
    btnClear->setEnabled(!FCopy.empty());
    FHexDump->setFocus();
}

void TBlobViewDlg::btnClearClick()
{
    db::TDataSet* dataSet = FDataSource->DataSet();
    if (dataSet == nullptr || FField == nullptr)
        return;
    const QString question = QString("Field %1 will be emptied. All data will be lost. Continue?")
                                 .arg(QString::fromStdString(FField->FieldName()));
    if (ui::MessageDlg(question, ui::TMsgDlgType::mtWarning, ui::mbYesNo) != ui::TModalResult::mrYes)
        return;
    // Taken before Edit() changes it. An edit already under way stays open for its owner to post
    // or cancel.
    const db::TDataSetState state = dataSet->State();
    const bool startedEdit = state != db::TDataSetState::dsEdit && state != db::TDataSetState::dsInsert;
    // Outside the try block: if Edit() itself fails, there is no edit of ours to cancel.
    if (startedEdit)
        dataSet->Edit();
    try {
        {
            // The inner scope destroys the stream before Post, so the write is finished when the
            // record is posted.
            auto stream = dataSet->CreateBlobStream(FField, db::TBlobStreamMode::bmWrite);
            stream->SetSize(0);
        }
        if (startedEdit)
            dataSet->Post();
    } catch (...) {
        if (startedEdit)
            dataSet->Cancel();
        // Passed on after the cancel; the button's handler catches it and gives it to the
        // application.
        throw;
    }
}

void ViewBlob(db::TDataSet& dataSet, const std::string& fieldName, QWidget* parent)
{
    TBlobViewDlg dialog(parent);
    // An error raised here leaves before the dialog is ever shown.
    dialog.Prepare(dataSet, fieldName);
    ui::Execute(dialog);
}

} // namespace tavix::app
