// The bitmap exporters: the sheets drawn at their offsets onto one page
// bitmap the size of the output surface, saved as a Windows bitmap (BMP) or
// through the TIFF writer, in the depth the bitmap settings give.
#pragma once

#include "platform/ui/Colors.h"
#include "report/MetafileExport.h"

#include <QImage>

#include <cstdint>

namespace tavix::report {

enum class TBitmapHandleType { bmDIB, bmDDB };
// The depth a saved page bitmap has; the device's is that of today's
// desktops, 32 bits.
enum class TPixelFormat { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit };
enum class TTransparentMode { tmAuto, tmFixed };

class TKVRExportToBMP : public TKVRExportToEMF {
public:
    TKVRExportToBMP() { saveMetafile_ = false; }

    // The bitmap settings, applied in this order. Monochrome makes a 1-bit
    // bitmap unless PixelFormat names another depth. The three transparency
    // settings govern how the bitmap is drawn elsewhere and leave the saved
    // pixels as they are.
    TBitmapHandleType HandleType = TBitmapHandleType::bmDIB;
    bool Monochrome = false;
    TPixelFormat PixelFormat = TPixelFormat::pfDevice;
    bool Transparent = false;
    ui::TColor TransparentColor = kDefaultTransparentColor;
    TTransparentMode TransparentMode = TTransparentMode::tmAuto;
    // The bottom-left pixel's colour stands for the transparent one.
    static constexpr ui::TColor kDefaultTransparentColor = 0x20000000;

    // A page bitmap with more pixels is refused before it is made: one output
    // of many pages would otherwise take the memory.
    static constexpr std::uint64_t kMaxPixels = std::uint64_t(1) << 27;

    void StartExport() override;
    void EndExport() override;
    void Save(const std::string& fileName) override;
    void DrawPage(const emf::TMetafile& sheet) override;

    // Bits per pixel of the saved bitmap (15 for 5-5-5) as the settings give.
    int BitsPerPixel() const;
    // The page bitmap as it is saved: indices and colour table for 1, 4 and
    // 8 bits, colours for the other depths.
    QImage PageBitmap();

protected:
    virtual void WriteBitmap(const std::string& fileName, const QImage& bitmap, int bitsPerPixel);

private:
    QImage& Canvas();

    QImage canvas_;  // drawn in 32-bit colour, reduced to the depth when saved
};

class TKVRExportToTIFF : public TKVRExportToBMP {
protected:
    void WriteBitmap(const std::string& fileName, const QImage& bitmap, int bitsPerPixel) override;
};

} // namespace tavix::report
