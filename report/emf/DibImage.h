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

} // namespace tavix::report::emf
