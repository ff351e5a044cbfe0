// The schema data engine: the non-visual component through which the schema
// designer and the SQL builder reach a database without knowing its access
// layer (item lists, sub-item lists and query results by events), and which
// owns the SQL dialect (the SELECT template, join texts, join separators).
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

namespace tavix::db {
class TDataSet;
}

namespace tavix::controls {

class TSchemaItem;

enum class TSQLSubType : std::uint8_t { stStandard, stLocal, stOracle, stMSSQL };
enum class TSDRelationOperator : std::uint8_t { roEqual, roLess, roGreater, roLessThan, roGreaterThan, roNonEqual };
enum class TSDRelationJoin : std::uint8_t { rjInner, rjLeftOuter, rjRightOuter, rjFull };
// Drawn by the relation and kept in schema files; never used in SQL.
enum class TSDRelationType : std::uint8_t { rtNormal, rtIdentifying, rtNonIdentifying };

// The operator's text, indexed by its ordinal ("<=" for roLessThan).
QString RelationOperatorText(TSDRelationOperator op);

using TSDGetItemList = std::function<void(QObject* Sender, QStringList& ItemList)>;
using TSDGetSubItemList = std::function<void(QObject* Sender, TSchemaItem* Item, QStringList& SubItemList)>;
// The opened dataset belongs to the handler's window; nullptr when none.
using TSDOnExecSQL = std::function<db::TDataSet*(QObject* Sender, const QString& SQL)>;

class TSchemaDataEngine : public QObject {
    Q_OBJECT
public:
    explicit TSchemaDataEngine(QObject* owner = nullptr);
    ~TSchemaDataEngine() override;

    TSQLSubType SQLSubType() const { return FSQLSubType; }
    void SetSQLSubType(TSQLSubType value) { FSQLSubType = value; }

    TSDGetItemList OnGetItemList;
    TSDGetSubItemList OnGetSubItemList;
    TSDOnExecSQL OnExecSQL;

    // Both clear the list first; without a handler it stays empty.
    virtual void GetItemList(QStringList& List);
    virtual void GetSubItemList(TSchemaItem* Item, QStringList& List);
    // The handler's dataset, or nullptr without one; failures pass unchanged.
    virtual db::TDataSet* ExecSQL(const QString& SQL);
    // The standard template for stStandard, the condition template otherwise.
    virtual void GetSQLTemplate(QString& Template);

    // One join condition; Left is the parent side, Right the child side.
    void GetJoinText(const QString& Left, const QString& Right, TSDRelationOperator JoinOperator,
                     TSDRelationJoin JoinType, QString& Text) const;
    // What stands between two join texts of one join type.
    void GetJoinSeparator(QString& Separator) const;

private:
    TSQLSubType FSQLSubType = TSQLSubType::stStandard;
};

// The class the datasource windows place.
class TSchemaCustomDataEngine : public TSchemaDataEngine {
    Q_OBJECT
public:
    using TSchemaDataEngine::TSchemaDataEngine;
};

// The two ten-line templates (lines 1 to 9 end with a blank and CR LF).
QString StandardSQLTemplate();
QString ConditionSQLTemplate();
// The join text and separator of a dialect, for callers without an engine.
QString JoinText(TSQLSubType dialect, const QString& Left, const QString& Right, TSDRelationOperator JoinOperator,
                 TSDRelationJoin JoinType);
QString JoinSeparator(TSQLSubType dialect);

} // namespace tavix::controls
