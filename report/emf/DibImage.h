// Device-independent bitmaps inside checked records turned into images:
// 1, 4 and 8 bits through the colour table, 16 and 32 bits as 5-5-5 / 8-8-8
// or by their masks, 24 bits as BGR; rows bottom-up or top-down.
#pragma once

#include "report/emf/MetafileReader.h"

#include <QImage>

#include <cstddef>

namespace tavix::report::emf {

// The bitmap of a record whose reader checks passed; a null image for a
// compressed bitmap or a record without one.
QImage DibImage(const TMetafileRecord& record, std::size_t bmiOffsetField, std::size_t bmiSizeField,
                std::size_t bitsOffsetField);
// Whether the record's bitmap is stored bottom-up (positive height).
bool DibBottomUp(const TMetafileRecord& record, std::size_t bmiOffsetField);
// The part of a bitmap a blit takes (bottom-up bitmaps count the source row
// from their last line); only the part inside the bitmap, so a hostile
// source size never makes a copy larger than the bitmap itself.
QImage DibSource(const QImage& image, int x, int y, int cx, int cy, bool bottomUp);

} // namespace tavix::report::emf
