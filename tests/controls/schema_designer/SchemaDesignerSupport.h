// Shared pieces of the schema designer's tests: a shown design area in a
// window of its own, and a metadata source over an SQLite fixture that
// answers the engine's events with in-memory datasets.
#pragma once

#include "controls/querybuilder/SchemaDataEngine.h"
#include "controls/querybuilder/SchemaDesignArea.h"
#include "platform/db/CachedDataSet.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace tavix::controls::test {

// A design area filling a shown window.
class AreaWindow {
public:
    explicit AreaWindow(QSize size = {640, 480})
    {
        window_.resize(size);
        area_ = new TSchemaDesignArea(&window_);
        area_->setObjectName(QStringLiteral("sdaDB"));
        area_->setGeometry(0, 0, size.width(), size.height());
        window_.show();
        QApplication::processEvents();
    }

    TSchemaDesignArea& Area() { return *area_; }
    QWidget& Window() { return window_; }

    // A list item at a place with the given rows.
    TSchemaItem* List(const QString& caption, const QStringList& rows, QPoint at, int controlType = ctListBox)
    {
        TSchemaItem* item = area_->AddItem(caption, controlType);
        for (const QString& row : rows)
            item->AddSubItem(row, -1, false);
        item->move(at);
        item->AdjustHeight();
        item->AdjustWidth();
        return item;
    }

private:
    QWidget window_;
    TSchemaDesignArea* area_;
};

// An SQLite database made by the test: Customers (ID, Name, City) and Orders
// (ID, CustomerID, Amount), with a few rows.
class SqliteMetadata {
public:
    SqliteMetadata()
    {
        const std::string path = dir_.path().toStdString() + "/fixture.db";
        if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK)
            throw std::runtime_error("cannot open the fixture");
        Exec("CREATE TABLE Customers (ID INTEGER PRIMARY KEY, Name TEXT, City TEXT);"
             "CREATE TABLE Orders (ID INTEGER PRIMARY KEY, CustomerID INTEGER, Amount REAL);"
             "INSERT INTO Customers VALUES (1, 'Ann', 'Oslo'), (2, 'Bob', 'Rome'), (3, 'Cy', 'Oslo');"
             "INSERT INTO Orders VALUES (10, 1, 5.5), (11, 1, 7), (12, 2, 1);");
    }
    ~SqliteMetadata() { sqlite3_close(db_); }
    SqliteMetadata(const SqliteMetadata&) = delete;
    SqliteMetadata& operator=(const SqliteMetadata&) = delete;

    // The statement's rows as a dataset of text, integer and float columns.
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
        for (int c = 0; c < columns; ++c) {
            const int type = step == SQLITE_ROW ? sqlite3_column_type(statement, c) : SQLITE_TEXT;
            const std::string name = sqlite3_column_name(statement, c);
            if (type == SQLITE_INTEGER)
                dataSet->FieldDefs().Add(name, db::TFieldType::ftInteger);
            else if (type == SQLITE_FLOAT)
                dataSet->FieldDefs().Add(name, db::TFieldType::ftFloat);
            else
                dataSet->FieldDefs().Add(name, db::TFieldType::ftString, 64);
        }
        dataSet->CreateDataSet();
        for (; step == SQLITE_ROW; step = sqlite3_step(statement)) {
            db::TVariantArray values;
            for (int c = 0; c < columns; ++c) {
                switch (sqlite3_column_type(statement, c)) {
                case SQLITE_INTEGER: values.emplace_back(int(sqlite3_column_int(statement, c))); break;
                case SQLITE_FLOAT: values.emplace_back(sqlite3_column_double(statement, c)); break;
                case SQLITE_NULL: values.emplace_back(); break;
                default:
                    values.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, c)));
                }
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

    // Binds the engine's three events to this database. The query dataset
    // belongs to the source and is replaced on each call, as a window's
    // query dataset is reopened.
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
            result_ = Query(sql.toStdString());
            return result_.get();
        };
    }

private:
    void Exec(const char* sql)
    {
        char* error = nullptr;
        if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
            std::string message = error ? error : "sqlite error";
            sqlite3_free(error);
            throw std::runtime_error(message);
        }
    }

    QTemporaryDir dir_;
    sqlite3* db_ = nullptr;
    std::unique_ptr<db::TCachedDataSet> result_;
};

} // namespace tavix::controls::test
