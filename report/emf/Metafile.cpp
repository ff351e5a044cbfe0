// Loading a sheet's bytes through the reader's checks.
#include "report/emf/Metafile.h"

#include "report/emf/MetafileReader.h"

#include <cmath>

namespace tavix::report::emf {

namespace {
// Hundredths of a millimetre to pixels at 96 per inch.
int FrameToPixels(std::int64_t hundredths) {
    return static_cast<int>(std::llround(static_cast<double>(hundredths) * 96.0 / 2540.0));
}
} // namespace

void TMetafile::LoadFromBytes(const std::vector<std::uint8_t>& bytes) {
    TMetafileReader reader(bytes);
    const TRect32 frame = reader.Frame();
    std::vector<std::uint8_t> kept(bytes.begin(), bytes.begin() + reader.Bytes());
    width_ = FrameToPixels(std::int64_t(frame.Right) - frame.Left);
    height_ = FrameToPixels(std::int64_t(frame.Bottom) - frame.Top);
    Assign(std::move(kept), reader.Creator(), reader.Title());
}

void TMetafile::Clear() {
    bytes_.clear();
    creator_.clear();
    title_.clear();
}

void TMetafile::Assign(std::vector<std::uint8_t> bytes, std::u16string creator, std::u16string title) {
    bytes_ = std::move(bytes);
    creator_ = std::move(creator);
    title_ = std::move(title);
}

} // namespace tavix::report::emf
