// The filter bar of the enhanced grid: its combo box over a title cell's
// strip, applying the typed or picked value, and the record filter it sets
// on the dataset, chained to the dataset's own and given back when the grid
// stops filtering or is destroyed.
#include "controls/FilterBar.h"

#include "controls/KVDBGrid.h"
#include "platform/db/DataSet.h"
#include "platform/db/DataSource.h"
#include "platform/db/Field.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>

namespace tavix::controls {

// Lets one combo box serve the filter values of the grid's columns and turns those values into a
// record test on the dataset. OpenFilterCombo fills the box for a column and remembers that column
// in filterColumn_; ApplyFilterCombo stores a changed text there and calls FilterAgain.
// FilterAgain saves the dataset's own handler and filtering flag once per dataset, then installs a
// handler that asks AcceptRecord first. ReleaseFilter puts the saved pair back, so it has to run
// before another dataset's pair overwrites it.
TFilterComboBox::TFilterComboBox(QWidget* parent) : QComboBox(parent)
{
    setObjectName("FilterCombo");
    setFrame(false);
    setMaxVisibleItems(10);
    setVisible(false);
    resize(0, height());
    lower();
}

void TFilterComboBox::keyPressEvent(QKeyEvent* event)
{
    // Enter is consumed here only if a handler is set; otherwise the base class gets the key like
    // any other.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && OnEnter) {
        OnEnter();
        return;
    }
    QComboBox::keyPressEvent(event);
}

void TFilterComboBox::focusOutEvent(QFocusEvent* event)
{
    QComboBox::focusOutEvent(event);
    // Opening the drop-down list takes the focus for a moment: that is no exit.
    if (isVisible() && !(view() && view()->isVisible()) && OnExit)
        OnExit();
}

// Both sides of a comparison must go through this folding: "Peña" becomes "PEÑA", and so does
// "peña", while "Pena" becomes "PENA" and stays different.
QString FoldFilterText(const QString& text)
{
    QString result = text;
    for (QChar& c : result) {
        char16_t u = c.unicode();
        if (u >= u'a' && u <= u'z')
            c = QChar(char16_t(u - u'a' + u'A'));
        else if (u == u'Á' || u == u'á')
            c = u'A';
        else if (u == u'É' || u == u'é')
            c = u'E';
        else if (u == u'Í' || u == u'í')
            c = u'I';
        else if (u == u'Ó' || u == u'ó')
            c = u'O';
        else if (u == u'Ú' || u == u'ú')
            c = u'U';
        else if (u == u'ñ')
            c = u'Ñ';
    }
    return result;
}

void TKVDBGrid::OpenFilterCombo(int dataCol)
{
    if (dataCol < 0 || dataCol >= Columns().Count())
        return;
    TKVDBColumn* column = Columns().Items(dataCol);
    QRect cell = CellRect(DataToRawColumn(dataCol), 0);
    filterColumn_ = column;
    // Refilling the box would otherwise emit change signals as if the user had picked something.
    QSignalBlocker blocker(filterCombo_);
    filterCombo_->clear();
    if (!column->HasFilterList() || column->FilterList().isEmpty()) {
        filterCombo_->setEditable(true);
        filterCombo_->setEditText(column->FilterValue());
        // QRect::bottom() is the last row inside the cell, hence the + 1: a cell with top 0 and
        // height 40 has bottom 39, and the strip then ends exactly at 40.
        filterCombo_->setGeometry(cell.left(), cell.bottom() + 1 - kFilterBarHeight, cell.width(), kFilterBarHeight);
    } else {
        QStringList items = column->FilterList();
        items.sort();
        filterCombo_->setEditable(false);
        // The empty first entry is how a user takes the filter off a listed column, since
        // AcceptRecord skips empty values.
        filterCombo_->addItem(QString());
        filterCombo_->addItems(items);
        filterCombo_->setCurrentIndex(column->FilterValue().isEmpty() ? -1 : filterCombo_->findText(column->FilterValue()));
        filterCombo_->setGeometry(cell.left(), cell.bottom() + 1 - kFilterBarHeight, cell.width() + 3,
                                  kFilterBarHeight);
    }
    filterCombo_->show();
    filterCombo_->raise();
    filterCombo_->setFocus();
}

// Returns true only when a new value was stored and the dataset filtered again; an unchanged text
// costs no refiltering.
bool TKVDBGrid::ApplyFilterCombo()
{
    if (!filterColumn_)
        return false;
    QString text = filterCombo_->currentText();
    if (text == filterColumn_->FilterValue())
        return false;
    filterColumn_->SetFilterValue(text);
    FilterAgain();
    return true;
}

void TKVDBGrid::FilterComboExit()
{
    filterCombo_->hide();
    // With eoAnyKeyFilter, leaving the box applies nothing and keeps both its text and
    // filterColumn_.
    if (exOptions_.Contains(TExOption::eoAnyKeyFilter))
        return;
    if (ApplyFilterCombo())
        filterColumn_ = nullptr;
    QSignalBlocker blocker(filterCombo_);
    filterCombo_->clear();
    filterCombo_->setEditText(QString());
}

void TKVDBGrid::FilterAgain()
{
    int leftCol = LeftCol();
    BeginUpdate();
    try {
        tavix::db::TDataSet* dataSet = LinkedDataSet();
        if (dataSet) {
            // The saved handler is taken only when the dataset changes. Saving it on each call
            // would store the grid's own handler as the previous one, which would then call itself
            // without end.
            if (filteredDataSet_ != dataSet) {
                ReleaseFilter();
                filteredDataSet_ = dataSet;
                previousFilter_ = dataSet->OnFilterRecord();
                previousFiltered_ = dataSet->Filtered();
            }
            dataSet->SetFiltered(false);
            // The owner's own filter still applies: a record passes both.
            dataSet->SetOnFilterRecord([this](tavix::db::TDataSet& sender, bool& accept) {
                // The grid's test comes first, so the earlier handler is asked only about records
                // that already pass the column values.
                accept = AcceptRecord();
                if (accept && previousFilter_)
                    previousFilter_(sender, accept);
            });
            dataSet->SetFiltered(true);
        }
    } catch (...) {
        // The failure path repeats the two closing steps so that BeginUpdate is matched by
        // EndUpdate and the scroll position survives.
        SetLeftCol(leftCol);
        EndUpdate();
        throw;
    }
    SetLeftCol(leftCol);
    EndUpdate();
}

// The columns are combined with AND, and a value matches anywhere in the field's text: "an"
// accepts "Juán", because "JUAN" contains "AN".
bool TKVDBGrid::AcceptRecord() const
{
    TKVDBGridColumns& columns = const_cast<TKVDBGrid*>(this)->Columns();
    for (int i = 0; i < columns.Count(); ++i) {
        TKVDBColumn* column = columns.Items(i);
        if (column->FilterValue().isEmpty() || !column->Field())
            continue;  // a value without a field imposes nothing
        QString text = QString::fromStdString(column->Field()->AsString());
        if (!FoldFilterText(text).contains(FoldFilterText(column->FilterValue())))
            return false;
    }
    return true;
}

void TKVDBGrid::ReleaseFilter()
{
    tavix::db::TDataSet* dataSet = filteredDataSet_;
    filteredDataSet_ = nullptr;
    // Only a dataset still reachable through the grid's source is touched: one
    // the source no longer holds may be gone already.
    if (!dataSet || !DataSource() || DataSource()->DataSet() != dataSet)
        return;
    // Filtering is off while the handlers are swapped, and the saved flag goes back last, when the
    // earlier handler is in place again.
    dataSet->SetFiltered(false);
    dataSet->SetOnFilterRecord(std::move(previousFilter_));
    // A moved-from std::function has an unspecified value, so it is emptied explicitly.
    previousFilter_ = nullptr;
    dataSet->SetFiltered(previousFiltered_);
}

} // namespace tavix::controls
