// The report's collections: calculations, highlights, variables and
// outlines. They hold values for the expression language, the table layout,
// the preview's outline list and the host program.
#pragma once

#include "platform/sys/Variant.h"
#include "platform/ui/Colors.h"

#include <QFont>
#include <QString>

#include <vector>

namespace tavix::report {

enum class TCalcType { ctNothing, ctCount, ctSum, ctAverage, ctLowest, ctHighest };
enum class TResetType { rtEndReport, rtEndPage, rtEndGroup };
enum class TKVRCalculate { rcOnEveryRow, rcGroupChange, rcVariableChange };

struct TKVRCalculation {
    TCalcType CalcType = TCalcType::ctNothing;
    TResetType ResetType = TResetType::rtEndReport;
    TKVRCalculate Calculate = TKVRCalculate::rcOnEveryRow;
    QString ResetGroup, GroupChange, VariableChange;
};

struct TKVRHighLight {
    QString Expression;
    QFont Font{QStringLiteral("Arial")};
    ui::TColor Color = ui::clWhite;
};

struct TKVRVariable {
    QString Name, Expression;
    TKVRCalculation Calculation;
    sys::Variant PrevValue = sys::Variant::Null();
    sys::Variant CurValue = sys::Variant::Null();
};

struct TKVROutline {
    QString Text;
    int PageNo = 0, BarNo = 0, Top = 0;
};

using TKVRHighLights = std::vector<TKVRHighLight>;
using TKVRVariables = std::vector<TKVRVariable>;
using TKVROutlines = std::vector<TKVROutline>;

} // namespace tavix::report
