// The main window's command images (imgMenu), drawn by MenuImages; images 0
// to 7 double as the datasource kinds.
#pragma once

#include "platform/ui/ImageList.h"

namespace tavix::app {

using ui::TImageList;

// The main window's command images (36 entries, indices fixed by the menus).
TImageList MenuImages();

} // namespace tavix::app
