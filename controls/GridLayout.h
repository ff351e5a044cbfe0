// Saving and restoring a data grid's column layout in the registry store:
// per column its field, width, caption and read-only mark, its title and cell
// fonts, colours and alignments, and for the enhanced grid's columns the sort
// marker, band, editor kind, footer and tag.
#pragma once

#include <QString>

namespace tavix::sys {
class Registry;
}
namespace tavix::ui {
class TCustomDBGrid;
}

namespace tavix::controls {

// The layout under the current user's key `key`\`section`. Line breaks of a
// caption are written as "|", which the enhanced grid's title pass turns
// back into line breaks, since the store keeps no line breaks in a value.
// The "_Sort" values are written only for an enhanced grid's columns. A value
// the store refuses raises tavix::sys::ERegistryException.
void SaveGridLayout(tavix::ui::TCustomDBGrid& grid, const QString& key, const QString& section);
void SaveGridLayout(tavix::ui::TCustomDBGrid& grid, const QString& key, const QString& section,
                    tavix::sys::Registry& registry);
// Replaces the grid's columns with the saved ones; a layout without columns
// leaves them as they are. Missing values and numbers that do not parse take
// their defaults, and the grid lays itself out once at the end.
void LoadGridLayout(tavix::ui::TCustomDBGrid& grid, const QString& key, const QString& section);
void LoadGridLayout(tavix::ui::TCustomDBGrid& grid, const QString& key, const QString& section,
                    tavix::sys::Registry& registry);

// One comma-separated item taken from the front of `text`: a leading double
// quote lets commas belong to the item up to the closing quote, and a quote
// at the item's end is dropped.
QString NextLayoutToken(QString& text);

} // namespace tavix::controls
