// The import hand-off: the window's wizard settings, given by name, onto a
// wizard component, which then runs on the window's dataset.

#include "app/handoffs/ImportHandoff.h"

#include "import/KVIWiz.h"
#include "import/SaveSpec.h"

namespace tavix::app {

namespace {

using importer::TKVIDateOrder;

// Only the first character counts: "; " gives ';', and a no-break space (U+00A0) gives the byte
// 0xA0. An empty text, or a first character above U+00FF such as the euro sign (U+20AC), gives
// '\0'.
char CharOf(const QString& text)
{
    // The component keeps separators as single bytes of the ANSI page.
    return text.isEmpty() || text[0].unicode() > 0xFF ? '\0' : char(text[0].unicode());
}

} // namespace

void ApplyImportSettings(const TImportWizardSettings& settings, importer::TKVIWizardDlg& wizard)
{
    wizard.AbortOnProblem = settings.AbortOnProblem;
    wizard.AnimatedStatus = settings.AnimatedStatus;
    wizard.TitleStatus = settings.TitleStatus.toStdString();
    wizard.UseDisplayNames = settings.UseDisplayNames;
    wizard.Fixed = settings.Fixed;
    // The match is exact; any other name, an empty one included, selects wsWindows95.
    wizard.WizardStyle = settings.WizardStyle == "wsWindows2000" ? importer::TKVIWizardStyle::wsWindows2000
                                                                 : importer::TKVIWizardStyle::wsWindows95;
    wizard.SourceFileName = settings.SourceFileName.toStdString();
    wizard.SetRecordSeparatorCustom(settings.RecordSeparatorCustom.toStdString());
    // Starts from an empty set so that only the listed kinds are offered. Each name loses its "te"
    // prefix before the lookup; one without the prefix, or unknown to TableTypeOfName, adds
    // nothing.
    wizard.Formats = importer::TImportFormatTypes();
    for (const QString& name : settings.Formats)
        if (name.startsWith("te"))
            if (const auto type = importer::TableTypeOfName(name.mid(2).toStdString()))
                wizard.Formats.Include(*type);
    // A right is granted only when its name is in the list, and one left out is switched off. The
    // list is matched by whole entries, so "SpecificationSave" alone does not grant
    // "Specification".
    importer::TKVIUserAccess& access = wizard.UserAccess();
    access.Specification = settings.UserAccess.contains("Specification");
    access.SpecificationSave = settings.UserAccess.contains("SpecificationSave");
    access.SpecificationLoad = settings.UserAccess.contains("SpecificationLoad");
    access.SpecificationDelete = settings.UserAccess.contains("SpecificationDelete");
    const TImportDataFormats& from = settings.DataFormats;
    importer::TKVIDataFormats& formats = wizard.DataFormats();
    // The position in this array becomes the TKVIDateOrder value, so the names must stay in the
    // enumeration's order: "doYMD" is at index 2 and gives TKVIDateOrder(2). A name that matches
    // none leaves the wizard's DateOrder as it was.
    const char* const orders[] = {"doMDY", "doDMY", "doYMD", "doYDM", "doDYM", "doMYD"};
    for (int i = 0; i < 6; ++i)
        if (from.DateOrder == orders[i])
            formats.DateOrder = TKVIDateOrder(i);
    formats.DateSeparator = CharOf(from.DateSeparator);
    formats.TimeSeparator = CharOf(from.TimeSeparator);
    formats.FourDigitYear = from.FourDigitYear;
    formats.LeadingZerosInDate = from.LeadingZerosInDate;
    formats.ThousandSeparator = CharOf(from.ThousandSeparator);
    formats.DecimalSeparator = CharOf(from.DecimalSeparator);
    formats.CurrencyString = from.CurrencyString.toStdString();
    formats.BooleanTrue = from.BooleanTrue.toStdString();
    formats.BooleanFalse = from.BooleanFalse.toStdString();
    formats.UseRegionalSettings = from.UseRegionalSettings;
}

void InstallImportHandoff()
{
    // Each call builds its own wizard, so choices made in one run reach the next only if the
    // caller puts them in the request's Settings. The settings and the dataset must both be in
    // place before Execute.
    Handoffs().ImportWizard = [](TImportRequest& request) {
        importer::TKVIWizardDlg wizard;
        ApplyImportSettings(request.Settings, wizard);
        wizard.SetDataSet(request.DataSet);
        const int result = int(wizard.Execute());
        const importer::TKVIStatistic& done = wizard.Statistic();
        // Cleared first, so a request used again cannot keep the text of an earlier run. A run
        // that finished but counted errors also leaves it empty. The file name is read back from
        // the wizard, not from the request's settings.
        request.Outcome.clear();
        if (done.Result == importer::TKVIResult::irExecuted && done.TotalErrors == 0)
            request.Outcome = QStringLiteral("Imported %1 rows from %2")
                                  .arg(done.TotalImported)
                                  .arg(QString::fromStdString(wizard.SourceFileName));
        return result;
    };
}

} // namespace tavix::app
