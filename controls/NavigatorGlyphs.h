// The navigator's button bitmaps, looked up by resource name ("kvn_first"
// ... "kvn_clear", any case): each holds the normal and the disabled glyph
// side by side, drawn here rather than shipped as image files.
#pragma once

#include <QImage>
#include <QString>

namespace tavix::controls {

// A null image for a name that is not one of the navigator's.
QImage NavigatorBitmap(const QString& resourceName);

} // namespace tavix::controls
