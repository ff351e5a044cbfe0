// The schema designer's pictures, drawn in code and addressed by the names
// the designer knows them by: the icon items' "SIT_" pictures (32 x 32), the
// item tool bar's "STB_" bitmaps (16 x 16) and the item icon "SD_ITEM"; and
// the check-box cell that sizes list items.
#pragma once

#include <QPixmap>
#include <QSize>
#include <QString>

namespace tavix::controls {

// A null pixmap for a name the designer does not know. Each name is drawn
// once and the same pixmap answered afterwards.
QPixmap SchemaPicture(const QString& name);

// One cell of the style's check-box picture, measured once.
QSize CheckBoxCell();

} // namespace tavix::controls
