// Page bitmaps as Windows bitmap files: bottom-up rows padded to four bytes,
// a colour table for 1, 4 and 8 bits per pixel, 5-5-5 or 5-6-5 (with its
// masks) for 15 and 16 bits, BGR for 24 and BGRX for 32.
#pragma once

#include <QImage>

#include <cstdint>
#include <vector>

namespace tavix::report {

// The file bytes of `image` stored at `bitsPerPixel` (1, 4, 8: through the
// image's colour table and indices; 15, 16, 24, 32: from its colours).
// Raises sys::Exception for another depth or a file that would pass 4 GiB.
std::vector<std::uint8_t> BmpBytes(const QImage& image, int bitsPerPixel);

} // namespace tavix::report
