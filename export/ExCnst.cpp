// The numbered English texts of the export family, by id.
#include "export/ExCnst.h"

#include <array>

namespace tavix::exporter {

namespace {
// An entry's position is its id, so the order is the contract: putting a text in the middle
// renumbers those after it, and the numbers at the side mark the tens for counting. From 10, "Data
// Export Setup", three steps on give 13, "< &Back". A list longer than KVETextCount does not
// compile, but a shorter one does and leaves null pointers at the end. The %s and %d marks are
// filled in elsewhere, so a changed text has to keep their number, kind and order. Ampersands,
// outer spaces and the bar in entry 70 are part of the texts as well.
const std::array<const char*, KVETextCount> kTexts{
    "Property %s is not specified.",  // 0
    "Assigned DBGrid (%s) is not a supported type",
    "The %s file was successfully generated with exported data.",
    "Error of data export.",
    "Data export was successfully completed.",
    "Could not create the %s file.",
    "Data exported by KVExport generator",
    "File %s already exists. Do you want to replace it?",
    "Exporting...",
    "Can't create a process dialog",
    "Data Export Setup",  // 10
    "&OK",
    "&Cancel",
    "< &Back",
    "&Next >",
    "&Execute",
    "Data export was canceled by user.",
    "Export Wizard",
    "Step %d of %d",
    "Wizard is incomplete. If you quit the Wizard now, the new export will not be created. Abort wizard?",
    "This wizard allows you to specify details of how to export your data. Which export format would you like?",  // 20
    "Specify custom options for data exporting",
    "Select the appropriate delimiter to separate your fields.",
    "You can define custom properties for the exported columns.",
    "You can add a custom header and/or footer.",
    "That's all of the information the wizard needs to export your data.",
    "Header",
    "Footer",
    " Table type ",
    "Paradox file (*.db)",
    "DBase file (*.dbf)",  // 30
    "Text file (*.txt)",
    "HTML file (*.htm)",
    "Excel spreadsheet (*.xls)",
    "Excel file (*.xls)",
    "Word file (*.doc)",
    "SYLK (Symbolic Link) (*.slk)",
    "DIF (Data Interchange Format) (*.dif)",
    "Lotus 1-2-3 file (*.wk1)",
    "QuattroPro file (*.wq1)",
    "SQL script file (*.sql)",  // 40
    "XML file (*.xml)",
    "MS Access database (*.mdb)",
    "MS Windows clipboard",
    "Rich Text format (*.rtf)",
    "SPSS format (*.sav)",
    "Adobe Acrobat Document (*.pdf)",
    "LDAP DataInterchangeFormat (*.ldif)",
    "ADO connection",
    "",
    "File Origin:",  // 50
    "Selected records only",
    "Include column titles",
    "Put field titles on the first row",
    "Blank if zero",
    "Action after exporting",
    "None",
    "open for file view",
    "e-mail with file attachment",
    " Field delimiter ",
    "Tab",  // 60
    "Semicolon",
    "Comma",
    "Space",
    "Other symbol:",
    "Fixed column length",
    "&Delimited - Characters such as commas or tabs separate each field",
    "Fixed &Width - Fields are aligned in columns with spaces between each field",
    "Export to a File:",
    "Export to",
    "All files (*.*)|*.*",  // 70
    "Table name:",
    " Title ",
    " Data ",
    "Caption:",
    "Alignment:",
    "Background:",
    "Font:",
    "Width:",
    "characters",
    "left",  // 80
    "right",
    "center",
    "Specifications...",
    "Record separator:",
    "Text qualifier:",
    "none",
    "Records per each file",
    "You can select desired layout of exported data",
    " Layout ",
    "columnar",  // 90
    "reversed columnar",
    "tabular form",
    "Color Style:",
    "Select &All",
    "&Unselect All",
    "&Revert selection",
    "add a blank row after field names",
    "Preview",
    " Dates, Times and Numbers ",
    "Date &Order:",  // 100
    "MDY",
    "DMY",
    "YMD",
    "YDM",
    "DYM",
    "MYD",
    "Date De&limiter:",
    "Time Deli&miter:",
    "Four Digit &Years",
    "Leading &Zeros in Dates",  // 110
    "Decimal Sym&bol:",
    "&Thousand Separator:",
    "&Currency Symbol:",
    "Logical values:",
    "You can define any custom data formats.",
    "Merge existing file",
    "File Format",
    "Data Origin",
    "Text Settings",
    "Data Formats",  // 120
    "Columns",
    "Header and Footer",
    "Layout",
    "File Name",
    "export data and colors/fonts",
    "export data only",
    "export the original value types",
    "Sheet/generator name:",
    " Orientation ",
    "Default",  // 130
    "Portrait",
    "Landscape",
    " Default &Margins ",
    "Left",
    "Top",
    "Right",
    "Bottom",
    "Page Setup",
    "Customize settings for page",
    "Insert system variable",  // 140
    "row number",
    "column number",
    "total row count",
    "error number",
    "sheet name (generator)",
    "Autofit column widths"};
} // namespace

// Builds a new string from the literal, so a caller may fill in or alter its result without
// touching the table. An empty result does not tell the blank entry 49 from an id out of range,
// and no error is raised for either.
std::string TextOf(int id)
{
    // The test has to come before the cast below: -1 as std::size_t would be a huge index, and
    // operator[] of std::array is not required to check it. Ids 0 and 146 pass, while -1 and 147
    // give the empty text.
    if (id < 0 || id >= KVETextCount)
        return {};
    // The pointer becomes a std::string here, which needs a terminated text and not a null
    // pointer; that is why the table must have a literal in every slot.
    return kTexts[std::size_t(id)];
}

} // namespace tavix::exporter
