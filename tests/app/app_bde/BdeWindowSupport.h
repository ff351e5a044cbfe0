// Helpers of the BDE window's tests: a scratch folder with ORDERS.DB (a keyed
// Paradox table written by the library's own program), CUST.DBF (dBase, its
// NAME index in CUST.NDX) and NOTES.DBF (FoxPro with memos), a desktop alias
// on it in an alias file of the test's own, and the window opened on it the
// way the opening routine opens it.
#pragma once

#include "app/datasources/ChildBDE.h"
#include "support/BuildPaths.h"
#include "platform/access/bde/AliasFile.h"
#include "platform/access/bde/DbfFile.h"
#include "platform/db/DataSet.h"
#include "platform/db/Field.h"
#include "support/RunProgram.h"
#include "support/ScratchFolder.h"

#include <QListWidget>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tavix::app::testing {

using TRows = std::vector<std::vector<std::string>>;

struct TCustomer {
    int Id;
    const char* Name;
    const char* City;
};

// Names unique, so every order by NAME is total.
inline const std::vector<TCustomer>& Customers()
{
    static const std::vector<TCustomer> rows = {
        {1, "jones", "Leeds"}, {2, "adams", "York"}, {3, "zed", "Bath"}, {4, "mills", "Hull"},
        {5, "baker", "Ely"},   {6, "cole", "Wells"}, {7, "young", "Derby"},
    };
    return rows;
}

class BdeFolder {
public:
    BdeFolder()
    {
        using namespace access::bde;
        TDbfFile::Create(Tables.File("CUST.DBF"), TDbfKind::dBase3,
                         {{"ID", 'N', 4, 0, false}, {"NAME", 'C', 12, 0, false}, {"CITY", 'C', 10, 0, false}}, 1252);
        {
            auto cust = TDbfFile::Open(Tables.File("CUST.DBF"), false);
            for (const TCustomer& c : Customers())
                cust->Append({std::to_string(c.Id), std::string(c.Name), std::string(c.City)});
            cust->Close();
        }
        // A single-index file keyed on NAME: its key expression at byte 24.
        std::string ndx(512, '\0');
        ndx.replace(24, 4, "NAME");
        Tables.Write("CUST.NDX", ndx);
        TDbfFile::Create(Tables.File("NOTES.DBF"), TDbfKind::FoxPro,
                         {{"ID", 'N', 4, 0, false}, {"TITLE", 'C', 20, 0, false}, {"BODY", 'M', 4, 0, false}}, 1252);
        {
            auto notes = TDbfFile::Open(Tables.File("NOTES.DBF"), false);
            for (int i = 1; i <= 4; ++i)
                notes->Append({std::to_string(i), "note " + std::to_string(i), "body " + std::string(size_t(i) * 100, 'b')});
            notes->Close();
        }
#ifdef TAVIX_HAVE_PX_ORACLE
        HasParadox = tavix::test::RunProgram(tavix::test::BuiltProgram("px_oracle"), {"keyed", Tables.File("ORDERS")}).Succeeded();
#endif
        TAliasFile::DefaultFileName() = Aliases.File("aliases.ini");
        TAlias desk;
        desk.Name = "DESK";
        desk.Type = "STANDARD";
        desk.Path = Tables.Path();
        desk.DefaultDriver = "DBASE";
        TAliasFile().Put(desk);
    }

    tavix::test::ScratchFolder Tables;
    tavix::test::ScratchFolder Aliases;
    bool HasParadox = false;
};

// dbfread's records of a table: each field's value as Python prints it.
inline TRows DbfreadRows(const std::string& file, const std::vector<std::string>& fields)
{
    std::string script = "import sys, dbfread\n"
                         "for r in dbfread.DBF(sys.argv[1], encoding='cp1252', load=True).records:\n"
                         "    print('\\t'.join(str(r[f]) for f in sys.argv[2:]))\n";
    std::vector<std::string> arguments = {"-c", script, file};
    arguments.insert(arguments.end(), fields.begin(), fields.end());
    const tavix::test::ProgramRun run = tavix::test::RunProgram("/usr/bin/python3", arguments);
    EXPECT_TRUE(run.Succeeded()) << run.ErrorOutput;
    TRows rows;
    size_t start = 0;
    while (start < run.Output.size()) {
        size_t end = run.Output.find('\n', start);
        if (end == std::string::npos)
            end = run.Output.size();
        std::vector<std::string> row;
        const std::string line = run.Output.substr(start, end - start);
        size_t from = 0;
        for (;;) {
            const size_t tab = line.find('\t', from);
            row.push_back(line.substr(from, tab == std::string::npos ? std::string::npos : tab - from));
            if (tab == std::string::npos)
                break;
            from = tab + 1;
        }
        rows.push_back(row);
        start = end + 1;
    }
    return rows;
}

// The dataset's records from the first, the named fields as text.
inline TRows DataSetRows(db::TDataSet& dataSet, const std::vector<std::string>& fields)
{
    TRows rows;
    dataSet.First();
    while (!dataSet.Eof()) {
        std::vector<std::string> values;
        for (const std::string& field : fields)
            values.push_back(dataSet.FieldByName(field)->AsString());
        rows.push_back(values);
        dataSet.Next();
    }
    return rows;
}

inline QStringList ItemTexts(const QListWidget& list)
{
    QStringList texts;
    for (int i = 0; i < list.count(); ++i)
        texts << list.item(i)->text();
    return texts;
}

// A window opened on the name as the opening routine opens it, its items listed.
inline std::unique_ptr<TfrmDBBDE> OpenWindow(const QString& name)
{
    auto window = std::make_unique<TfrmDBBDE>();
    TDBPickItem item;
    item.DBType = dkBDE;
    item.DBName = name;
    window->OpenDatasource(item);
    window->SetConnected(true);
    window->rgDBIServerClick();
    return window;
}

inline void Select(TfrmDBBDE& window, const QString& name)
{
    const QList<QListWidgetItem*> found = window.lbDBIServer->findItems(name, Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1) << name.toStdString();
    window.lbDBIServer->setCurrentItem(found.front());
    window.cbDBIServerChange(window.lbDBIServer);
}

} // namespace tavix::app::testing
