// The one BLOB editor window that every grid shares: a memo for text, or a
// picture panel with Load, Save, Copy, Paste and Clear for graphic fields.
// Binary values are shown but never written back through text.
#pragma once

#include <QDialog>
#include <QImage>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QFrame;

namespace tavix::db {
class TField;
}

namespace tavix::controls {

class TBlobEditor : public QDialog {
public:
    // The window, built on first use and kept until the program ends.
    static TBlobEditor& Instance();

    // Shows the field modally; writes the change back on OK. readOnly
    // disables OK (as does a field that cannot be modified).
    void Edit(tavix::db::TField& field, const QFont& font, bool readOnly);

    QPushButton* OkButton() const { return ok_; }
    QPlainTextEdit* Memo() const { return memo_; }
    QFrame* Panel() const { return panel_; }
    const QImage& Picture() const { return picture_; }
    void SetPicture(const QImage& picture);
    QPushButton* PanelButton(const QString& caption) const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    TBlobEditor();
    void LayOut();
    void LoadPicture();
    void SavePicture();

    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPlainTextEdit* memo_ = nullptr;
    QFrame* panel_ = nullptr;
    QLabel* image_ = nullptr;
    QPushButton* load_ = nullptr;
    QPushButton* save_ = nullptr;
    QPushButton* copy_ = nullptr;
    QPushButton* paste_ = nullptr;
    QPushButton* clear_ = nullptr;
    QImage picture_;
};

// Whether a field holds bytes that text would mangle.
bool IsBinaryField(const tavix::db::TField& field);

} // namespace tavix::controls
