// The grid frame's print component: the table report, given the frame's
// settings before each preview. Failures of the layout reach the
// application's handler, which shows their message.
#include "app/handoffs/PrintHandoff.h"

#include "app/handoffs/Handoffs.h"
#include "app/log/Application.h"
#include "platform/ui/Colors.h"
#include "report/KVRAuto.h"

namespace tavix::app {

namespace {

class TTablePrint : public TPrintData {
public:
    void SetDBGrid(QWidget* grid) override { report_.SetDBGrid(grid); }
    void SetDataSet(db::TDataSet* dataSet) override { report_.SetDataSet(dataSet); }

    void Preview() override
    {
        Apply();
        try {
            report_.Preview();
        } catch (const std::exception&) {
            HandleException(nullptr, std::current_exception());
        }
    }

private:
    void Apply()
    {
        using report::TKVRRowStyle;
        const TPrintDataSettings& s = Settings;
        report_.ColumnSource = s.ColumnsFromGrid ? report::TKVRColumnSource::csDBGrid
                                                 : report::TKVRColumnSource::csDataSet;
        report_.Style.FixedCols = s.PrintFixedCols;
        report_.Style.FixedRows = s.PrintFixedRows;
        // Rows are filled only under a style other than the normal one; the
        // frame's own colours then stand in for the style's.
        report_.Style.SetRowStyle(s.NormalRowStyle ? TKVRRowStyle::rsNormal : TKVRRowStyle::rsPriceList);
        report_.Style.OddColor = ui::FromQColor(s.OddColor);
        report_.Style.EvenColor = ui::FromQColor(s.EvenColor);
        // The lines are written with the frame's macro character.
        report_.SetMacroChar(s.MacroChar);
        report_.Header = s.Header;
        report_.Footer = s.Footer;
        report_.HeaderFont = s.HeaderFont;
        report_.FooterFont = s.FooterFont;
        report_.Font = s.Font;
        report::TKVRPageMargins margins;
        margins.ByDefault = s.Margins.isNull();
        margins.Left = s.Margins.left();
        margins.Top = s.Margins.top();
        margins.Right = s.Margins.right();
        margins.Bottom = s.Margins.bottom();
        report_.PrinterSetting.SetMargins(margins);
        if (s.PaperSize.isValid() && !s.PaperSize.isEmpty()) {
            report_.PrinterSetting.SetPaperSizeWidth(s.PaperSize.width());
            report_.PrinterSetting.SetPaperSizeHeight(s.PaperSize.height());
        }
        report_.PrinterSetting.SetCollate(s.Collation);
        report_.GapHorizontal = s.GapHorizontal;
        report_.GapVertical = s.GapVertical;
        if (s.GridLineColor.isValid())
            report_.GridLine.Color = ui::FromQColor(s.GridLineColor);
        report_.SelectedRecord = s.SelectedRecord;
        report_.AutoFit = s.AutoFit;
        report_.WordWrapHeader = s.WordWrapHeader;
        report_.WordWrap = s.WordWrap;
        report_.BlankIfZero = s.BlankIfZero;
        report_.PrintRecNo = static_cast<report::TPrintRecNo>(s.PrintRecNo);
    }

    report::TKVPrintData report_;
};

} // namespace

void InstallPrintHandoff()
{
    Handoffs().PrintData = [](QObject*) { return std::make_unique<TTablePrint>(); };
}

} // namespace tavix::app
