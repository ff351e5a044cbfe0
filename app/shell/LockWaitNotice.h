// While the engine waits for a table lock that another program holds (a
// transaction can hold a table for minutes), the windows keep painting, a
// notice says which table another user's transaction holds and for how
// long, and its button stops the wait: the waiting command then ends
// without a word and the record stays as it was being edited.
#pragma once

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <string>

class QProgressDialog;
class QWidget;

namespace tavix::app {

class TLockWaitNotice : public QObject {
    Q_OBJECT
public:
    // Watches the waits of the calling (GUI) thread from now until it goes.
    explicit TLockWaitNotice(QWidget* parent);
    ~TLockWaitNotice() override;

    static QString WaitText(const std::string& tableName, int64_t waitedMs);

private:
    void Waiting(const std::string& tableName, int64_t waitedMs);
    void Ended();

    QWidget* parent_;
    QPointer<QProgressDialog> notice_;
};

} // namespace tavix::app
