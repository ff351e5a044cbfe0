// The plain Delete key in the grid deletes nothing, but says which key
// does, as a status tip that reaches the program's status bar; where no
// record may be deleted it says nothing.
#include "../grid_input/GridInputFixture.h"

#include <QStatusTipEvent>

namespace tavix::controls::test {
namespace {

// Keeps the status tips that rise to the grid's window.
class TipCatcher : public QObject {
public:
    QStringList Tips;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::StatusTip)
            Tips << static_cast<QStatusTipEvent*>(event)->tip();
        return false;
    }
};

class NewUserWalkDeleteKey : public GridInputFixture {};

TEST_F(NewUserWalkDeleteKey, DeleteAloneNamesCtrlDelete)
{
    struct TDeleteCase {
        const char* Name;
        std::initializer_list<TExOption> Options;
        bool Hint;
    };
    for (const TDeleteCase& c : {TDeleteCase{"deletable", {}, true},
                                 TDeleteCase{"eoDisableDelete", {TExOption::eoDisableDelete}, false}}) {
        SCOPED_TRACE(c.Name);
        BuildWith(4, {}, c.Options);
        TipCatcher catcher;
        window_->installEventFilter(&catcher);
        MoveTo(2);
        Key(Qt::Key_Delete);
        EXPECT_EQ(dataSet_->RecordCount(), 4);
        EXPECT_EQ(Current(), 2);
        EXPECT_EQ(catcher.Tips, c.Hint ? QStringList{"Press Ctrl+Del to delete the record."} : QStringList{});
        window_->removeEventFilter(&catcher);
        TearDown();
    }
}

} // namespace
} // namespace tavix::controls::test
