// A sheet: its enhanced-metafile bytes, its size in page units and its
// description pair. Bytes come only from the recorder or through the
// validating reader, so a TMetafile always holds a metafile that reads.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace tavix::report::emf {

class TMetafile {
public:
    int Width() const { return width_; }
    int Height() const { return height_; }
    void SetWidth(int width) { width_ = width; }
    void SetHeight(int height) { height_ = height; }

    bool Empty() const { return bytes_.empty(); }
    const std::vector<std::uint8_t>& Bytes() const { return bytes_; }
    std::size_t Size() const { return bytes_.size(); }
    const std::u16string& Creator() const { return creator_; }
    const std::u16string& Title() const { return title_; }

    // Takes a metafile's bytes after checking them (EInvalidMetafile
    // otherwise, leaving this one unchanged); the size comes from the
    // header's frame at the recorder's 96 pixels per inch. Bytes after the
    // length the header states are not kept.
    void LoadFromBytes(const std::vector<std::uint8_t>& bytes);

    // Enhanced (the default) saves the enhanced metafile as it stands; off,
    // a placeable Windows metafile converted from its records, at one unit
    // per pixel. A coordinate beyond the 16-bit range of that format raises
    // EWmfLimit and nothing is produced. An empty sheet saves nothing.
    bool Enhanced() const { return enhanced_; }
    void SetEnhanced(bool enhanced) { enhanced_ = enhanced; }
    std::vector<std::uint8_t> SaveToBytes() const;
    // The same onto a stream; a failing stream raises sys::Exception.
    void SaveToStream(std::ostream& stream) const;
    void Clear();

private:
    friend class TMetafileCanvas;
    void Assign(std::vector<std::uint8_t> bytes, std::u16string creator, std::u16string title);

    int width_ = 0, height_ = 0;
    bool enhanced_ = true;
    std::vector<std::uint8_t> bytes_;
    std::u16string creator_, title_;
};

} // namespace tavix::report::emf
