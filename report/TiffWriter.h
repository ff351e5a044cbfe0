// Page bitmaps as baseline TIFF files: little-endian, uncompressed, one
// strip, the image file directory after the pixels; palette images for
// 1, 2, 4 and 8 bits per pixel, RGB for the other depths.
#pragma once

#include "platform/sys/Exception.h"

#include <QImage>

#include <cstdint>
#include <string>
#include <vector>

namespace tavix::report {

class ETiffError : public sys::Exception {
public:
    using sys::Exception::Exception;
};

// The TIFF bytes of `image` stored at `bitsPerPixel` (1, 2, 4, 8: palette,
// from the image's colour table and indices; 16, 24, 32: RGB, 16 bits first
// widened to 24). Rows are whole bytes, the full width kept. Raises
// ETiffError for a null image, another depth, or a file that would pass
// 4 GiB (before anything is made).
std::vector<std::uint8_t> TiffBytes(const QImage& image, int bitsPerPixel);
// The size of that file, checked first: ETiffError beyond 4 GiB.
std::uint64_t TiffFileSize(std::uint64_t width, std::uint64_t height, int bitsPerPixel);
// The same written to a file, created (or emptied) first; a failing write
// raises sys::Exception.
void WriteTiff(const std::string& fileName, const QImage& image, int bitsPerPixel);

} // namespace tavix::report
