// Loading a sheet's bytes through the reader's checks, and saving them as
// they stand or converted to a Windows metafile by playing them.
#include "report/emf/Metafile.h"

#include "report/emf/MetafilePlayer.h"
#include "report/emf/MetafileReader.h"
#include "report/emf/WmfWriter.h"

#include <cmath>
#include <ostream>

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

std::vector<std::uint8_t> TMetafile::SaveToBytes() const {
    if (bytes_.empty() || enhanced_)
        return bytes_;
    TWmfCanvas wmf(width_, height_);
    TMetafilePlayer().Play(bytes_, wmf);
    return wmf.Finish();
}

void TMetafile::SaveToStream(std::ostream& stream) const {
    const std::vector<std::uint8_t> bytes = SaveToBytes();
    stream.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    stream.flush();
    if (!stream)
        throw sys::Exception("Cannot write the metafile to its stream");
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
