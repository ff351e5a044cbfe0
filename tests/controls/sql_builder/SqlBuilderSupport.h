// Shared pieces of the SQL builder's tests: the customers, orders and items
// fixture (with a table whose names hold blanks, quotes and reserved words)
// in an SQLite file and, when its settings are present, in a schema of its
// own in the test PostgreSQL; an engine bound to the SQLite file; and the
// rows a statement gives in the sqlite3 and psql programs.
#pragma once

#include "controls/querybuilder/SQLBuilder.h"
#include "platform/db/CachedDataSet.h"
#include "platform/db/DataSource.h"
#include "platform/ui/StringGrid.h"
#include "../../ui/QtPrinters.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <set>
#include <stdexcept>
#include <string>

namespace tavix::controls::test {

// The same script for both databases: lower-case plain names (which both
// keep as written) and one table of names that must be quoted.
inline const char* FixtureScript()
{
    return R"(CREATE TABLE customers (id INTEGER PRIMARY KEY, name TEXT, city TEXT);
CREATE TABLE orders (id INTEGER PRIMARY KEY, customer_id INTEGER, amount INTEGER);
CREATE TABLE items (id INTEGER PRIMARY KEY, order_id INTEGER, product TEXT, qty INTEGER);
CREATE TABLE "order lines" ("id" INTEGER, "select" TEXT, "my field" INTEGER, "say ""hi""" TEXT, "customers.id" INTEGER);
INSERT INTO customers VALUES (1, 'Ann', 'Oslo'), (2, 'Bob', 'Rome'), (3, 'Cy', 'Oslo'), (4, 'Dee', 'Bern');
INSERT INTO orders VALUES (10, 1, 5), (11, 1, 7), (12, 2, 1), (13, 9, 4);
INSERT INTO items VALUES (100, 10, 'pen', 2), (101, 10, 'ink', 1), (102, 11, 'pad', 3), (103, 12, 'pen', 1);
INSERT INTO "order lines" VALUES (1, 'a', 10, 'x', 1), (2, 'b', 20, 'y', 3), (3, 'c', 30, 'z', 7);
)";
}

// The rows of a statement, one "|"-separated line each, or the error.
struct QueryRows {
    QStringList rows;
    QString error;
    bool ok() const { return error.isEmpty(); }
};

inline QueryRows RunProgram(const QString& program, const QStringList& arguments, const QString& input,
                            const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    QueryRows result;
    if (!process.waitForStarted(10000)) {
        result.error = program + " did not start";
        return result;
    }
    process.write(input.toUtf8());
    process.closeWriteChannel();
    if (!process.waitForFinished(60000)) {
        process.kill();
        result.error = program + " did not finish";
        return result;
    }
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    const QString err = QString::fromUtf8(process.readAllStandardError()).trimmed();
    if (process.exitCode() != 0 || !err.isEmpty())
        result.error = err.isEmpty() ? program + " failed" : err;
    for (const QString& line : out.split(u'\n'))
        if (!line.isEmpty())
            result.rows << line;
    return result;
}

// The fixture in the test PostgreSQL, in a schema of its own for this run.
class PostgresFixture {
public:
    PostgresFixture()
    {
        const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
        if (!system.contains("TAVIX_PG_HOST") || !system.contains("TAVIX_PG_PORT"))
            return;
        schema_ = QStringLiteral("sql_builder_%1").arg(QCoreApplication::applicationPid());
        environment_ = system;
        environment_.insert("PGHOST", system.value("TAVIX_PG_HOST"));
        environment_.insert("PGPORT", system.value("TAVIX_PG_PORT"));
        environment_.insert("PGUSER", system.value("TAVIX_PG_USER"));
        environment_.insert("PGDATABASE", system.value("TAVIX_PG_DATABASE"));
        environment_.insert("PGOPTIONS", "-c search_path=" + schema_);
        const QueryRows made = Run(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE; CREATE SCHEMA %1;").arg(schema_));
        const QueryRows filled = made.ok() ? Run(QString::fromUtf8(FixtureScript())) : made;
        if (!filled.ok())
            throw std::runtime_error("cannot set up the PostgreSQL fixture: " + filled.error.toStdString());
        available_ = true;
    }
    ~PostgresFixture()
    {
        if (available_)
            Run(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE;").arg(schema_));
    }
    PostgresFixture(const PostgresFixture&) = delete;
    PostgresFixture& operator=(const PostgresFixture&) = delete;

    bool Available() const { return available_; }
    QueryRows Run(const QString& sql) const
    {
        return RunProgram("psql", {"-X", "-q", "-A", "-t", "-F", "|", "-v", "ON_ERROR_STOP=1"},
                          "SET client_min_messages = warning;\n" + sql, environment_);
    }

private:
    QString schema_;
    QProcessEnvironment environment_;
    bool available_ = false;
};

// The fixture in an SQLite file; the engine's three events read it through
// libsqlite3, and the sqlite3 program runs statements against it.
class SqliteFixture {
public:
    SqliteFixture()
    {
        path_ = dir_.path() + "/fixture.db";
        if (sqlite3_open(path_.toUtf8().constData(), &db_) != SQLITE_OK)
            throw std::runtime_error("cannot open the fixture");
        char* error = nullptr;
        if (sqlite3_exec(db_, FixtureScript(), nullptr, nullptr, &error) != SQLITE_OK) {
            const std::string message = error ? error : "sqlite error";
            sqlite3_free(error);
            throw std::runtime_error(message);
        }
    }
    ~SqliteFixture() { sqlite3_close(db_); }
    SqliteFixture(const SqliteFixture&) = delete;
    SqliteFixture& operator=(const SqliteFixture&) = delete;

    const QString& Path() const { return path_; }

    QueryRows Run(const QString& sql) const
    {
        return RunProgram("sqlite3", {"-batch", "-bail", "-noheader", "-list", "-separator", "|", path_}, sql + "\n");
    }

    std::unique_ptr<db::TCachedDataSet> Query(const std::string& sql, const std::string& parameter = {})
    {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db_));
        if (!parameter.empty())
            sqlite3_bind_text(statement, 1, parameter.c_str(), -1, SQLITE_TRANSIENT);
        auto dataSet = std::make_unique<db::TCachedDataSet>();
        const int columns = sqlite3_column_count(statement);
        int step = sqlite3_step(statement);
        // Two tables may give one column name; a dataset needs them apart.
        std::set<std::string> names;
        for (int c = 0; c < columns; ++c) {
            std::string name = sqlite3_column_name(statement, c);
            while (!names.insert(name).second)
                name += "_";
            dataSet->FieldDefs().Add(name, db::TFieldType::ftString, 64);
        }
        dataSet->CreateDataSet();
        for (; step == SQLITE_ROW; step = sqlite3_step(statement)) {
            db::TVariantArray values;
            for (int c = 0; c < columns; ++c) {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, c));
                if (text)
                    values.emplace_back(std::string(text));
                else
                    values.emplace_back();
            }
            dataSet->AppendRecord(values);
        }
        const bool failed = step != SQLITE_DONE;
        sqlite3_finalize(statement);
        if (failed)
            throw std::runtime_error(sqlite3_errmsg(db_));
        dataSet->First();
        return dataSet;
    }

    // Tables in name order, fields in column order; the query dataset is
    // replaced on each call, as a window's query is reopened.
    void Bind(TSchemaDataEngine& engine)
    {
        engine.OnGetItemList = [this](QObject*, QStringList& list) {
            auto tables = Query("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
            for (; !tables->Eof(); tables->Next())
                list << QString::fromStdString(tables->FieldByName("name")->AsString());
        };
        engine.OnGetSubItemList = [this](QObject*, TSchemaItem* item, QStringList& list) {
            auto fields = Query("SELECT name FROM pragma_table_info(?1) ORDER BY cid", item->Caption().toStdString());
            for (; !fields->Eof(); fields->Next())
                list << QString::fromStdString(fields->FieldByName("name")->AsString());
        };
        engine.OnExecSQL = [this](QObject*, const QString& sql) -> db::TDataSet* {
            ++execCount_;
            result_ = Query(sql.toStdString());
            return result_.get();
        };
    }

    int ExecCount() const { return execCount_; }

private:
    QTemporaryDir dir_;
    QString path_;
    sqlite3* db_ = nullptr;
    std::unique_ptr<db::TCachedDataSet> result_;
    int execCount_ = 0;
};

// A shown builder window over an engine bound to the SQLite fixture.
class BuilderWindow {
public:
    explicit BuilderWindow(TSQLSubType dialect = TSQLSubType::stStandard)
    {
        engine_.SetSQLSubType(dialect);
        fixture_.Bind(engine_);
        form_ = std::make_unique<TfrmKVSQLBuilder>();
        form_->SetDataEngine(&engine_);
        form_->show();
        QApplication::processEvents();
    }

    TfrmKVSQLBuilder& Form() { return *form_; }
    TSchemaCustomDataEngine& Engine() { return engine_; }
    SqliteFixture& Fixture() { return fixture_; }

    // A table dropped from the list at a point.
    TSchemaItem* Drop(const QString& table, QPoint at)
    {
        const auto found = form_->lbTables->findItems(table, Qt::MatchExactly);
        if (found.isEmpty())
            return nullptr;
        form_->lbTables->setCurrentItem(found.first());
        const int before = form_->SchemaDesignArea->ItemCount();
        form_->SchemaDesignAreaDragDrop(form_->lbTables, at);
        return form_->SchemaDesignArea->ItemCount() > before
                   ? form_->SchemaDesignArea->GetItem(form_->SchemaDesignArea->ItemCount() - 1)
                   : nullptr;
    }

    // Clicks the check box of an item's row, as the user ticks a field.
    static void Tick(TSchemaItem* item, const QString& field)
    {
        TSchemaSubItem* sub = item->FindSubItem(field);
        ASSERT_NE(sub, nullptr) << field.toStdString();
        static_cast<TSchemaCheckListBox*>(item->RowList())->ClickCheck(item->IndexOfSubItem(sub));
    }

    // Fills a cell of a field column through its in-place editor, as the
    // user picks an entry, types a condition or ticks the grouping.
    void SetCell(int col, int row, const QString& value)
    {
        TfrmKVSQLBuilder& form = *form_;
        form.ShowCellEditor(col, row);
        if (row == rowWhere || row == rowHaving) {
            ASSERT_TRUE(form.edWhere->isVisible());
            form.edWhere->setText(value);
            QTest::keyClick(form.edWhere, Qt::Key_Return);
        } else if (row == rowGrouping) {
            ASSERT_TRUE(form.cbGroupBy->isVisible());
            form.cbGroupBy->setChecked(value == "1");
        } else {
            QComboBox* combo = row == rowTable ? form.cbTables : row == rowCalculate ? form.cbValues : form.cbSorting;
            ASSERT_TRUE(combo->isVisible());
            const int index = combo->findText(value);
            ASSERT_GE(index, 0) << value.toStdString();
            combo->setCurrentIndex(index);
        }
    }

    // The field captions of the grid's columns, "" for an empty column.
    QStringList Columns() const
    {
        QStringList columns;
        for (int col = 1; col < form_->sgColumnGrid->ColCount(); ++col) {
            TSchemaSubItem* field = form_->ColumnField(col);
            columns << (field ? field->Item()->Caption() + "." + field->Caption() : QString());
        }
        return columns;
    }

    // The column of an item's field.
    int ColumnOf(TSchemaItem* item, const QString& field) const
    {
        for (int col = 1; col < form_->sgColumnGrid->ColCount(); ++col)
            if (TSchemaSubItem* sub = form_->ColumnField(col); sub && sub->Item() == item && sub->Caption() == field)
                return col;
        return -1;
    }

private:
    SqliteFixture fixture_;
    TSchemaCustomDataEngine engine_;
    std::unique_ptr<TfrmKVSQLBuilder> form_;
};

} // namespace tavix::controls::test
