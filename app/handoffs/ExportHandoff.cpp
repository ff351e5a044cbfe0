// The grid frame's export wizard: one wizard component per frame, preset as
// the frame's form sets it, with the frame's own settings applied before
// every run so that the user's last choices survive between runs.
#include "app/handoffs/ExportHandoff.h"

#include "app/handoffs/Handoffs.h"
#include "export/ExportMonitor.h"
#include "export/KVEWiz.h"

namespace tavix::app {

namespace {

class TGridExportWizard : public TExportWizard {
public:
    TGridExportWizard()
    {
        using namespace tavix::exporter;
        wizard_.WizardStyle = TKVEWizardStyle::wsWindows2000;
        wizard_.SetTableType(TTableTypeExport::teParadox);
        // UTF-8 text files under a UTF-8 locale, the ANSI page otherwise.
        wizard_.CharacterSet = DefaultCharacterSet();
        wizard_.ExportStyle.SetStyle(TKVEStyle::esNormal);
        wizard_.Fixed = wizard_.AddTitle = wizard_.SelectedRecord = wizard_.BlankIfZero = false;
        wizard_.RightToLeft = false;
        TKVEDataFormats& formats = wizard_.DataFormats;
        // Dates in the locale's order with four-digit years: a two-digit
        // default loses the century of every date it writes.
        formats.ReadRegionalSettings();
        formats.TimeSeparator = ":";
        formats.ThousandSeparator = "\xC2\xA0";  // the no-break space
        formats.DecimalSeparator = ".";
        formats.CurrencyString = "$";
        formats.BooleanTrue = "True";
        formats.BooleanFalse = "False";
        formats.UseRegionalSettings = false;
    }

    void SetDBGrid(QWidget* grid) override { wizard_.SetDBGrid(grid); }

    int Execute() override
    {
        if (!applied_) {
            Apply();
            applied_ = true;
        }
        const int result = wizard_.Execute();
        Outcome.clear();
        if (result == 1 && wizard_.Statistic.Result == tavix::exporter::TKVEResult::erCompleted)
            Outcome = QStringLiteral("Exported %1 rows to %2")
                          .arg(wizard_.Statistic.TotalCount)
                          .arg(QString::fromStdString(wizard_.FileName));
        return result;
    }

private:
    // The frame sets its settings once after creation; they become the
    // wizard's starting values, which the user's runs then change.
    void Apply()
    {
        using namespace tavix::exporter;
        const TExportWizardSettings& s = Settings;
        if (s.AllTargets)
            wizard_.Formats = DefaultExportFormats();
        wizard_.AnimatedStatus = s.AnimatedStatus;
        wizard_.KeyGenerator = s.KeyGenerator.toStdString();
        if (s.ColumnsFromGrid)
            wizard_.ColumnSource = TColumnSource::csDBGrid;
        wizard_.FileName = s.FileName.toStdString();
        wizard_.Separator = char(s.Separator.unicode() < 128 ? s.Separator.unicode() : 0);
        wizard_.TextQualifier = char(s.TextQualifier.unicode() < 128 ? s.TextQualifier.unicode() : 0);
        wizard_.RecordSeparator = s.RecordSeparator.toStdString();
        wizard_.Footer = s.Footer;
        wizard_.UserAccess.Specification = s.SpecificationAccess;
    }

    tavix::exporter::TKVEWizardDlg wizard_;
    bool applied_ = false;
};

} // namespace

void InstallExportHandoff()
{
    Handoffs().ExportWizard = [](QObject*) { return std::make_unique<TGridExportWizard>(); };
}

} // namespace tavix::app
