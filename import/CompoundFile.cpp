// The compound-document view over the GNOME structured file library, which
// parses the sector tables; this side bounds what it hands on by the file size.
#include "import/CompoundFile.h"

#include "platform/sys/Exception.h"

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-utils.h>

#include <cstdint>
#include <cstring>
#include <mutex>

namespace tavix::importer {

using tavix::sys::Exception;

namespace {

// Opens a compound document held in memory, lists its storages and copies out its streams.
// Construction checks the header and the first directory entry before the library parses the
// bytes, then keeps the library's root for the object's life. Elements and ReadStream both resolve
// a path through Walk, which leaves its references in a chain owned by the caller. Failures along
// the way are raised as exceptions that name the element or the damage.
template <typename T>
struct GObjectRef {
    T* p = nullptr;
    // Takes over the caller's reference without adding one; p may also be filled later, as
    // TCompoundFile's constructor does.
    explicit GObjectRef(T* object = nullptr) : p(object) {}
    ~GObjectRef()
    {
        if (p)
            g_object_unref(p);
    }
    GObjectRef(const GObjectRef&) = delete;
    GObjectRef& operator=(const GObjectRef&) = delete;
};

void InitOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { gsf_init(); });
}

// Empty parts are dropped: "A/B" and "/A//B" both give A and B, and "" gives no parts, which Walk
// turns into a null element.
std::vector<std::string> SplitPath(const std::string& path)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string::npos)
            slash = path.size();
        if (slash > start)
            parts.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    return parts;
}

// The library leaks what it has parsed when the first directory entry is not
// the root, so that damage is refused before the library sees the file.
void CheckRootEntry(const std::string& bytes)
{
    // The header reads below reach byte 51, so this length check must come first.
    if (bytes.size() < 512)
        throw Exception("The compound document is damaged: its header is cut off");
    const auto u16 = [&](size_t at) { return unsigned(uint8_t(bytes[at]) | (uint8_t(bytes[at + 1]) << 8)); };
    const unsigned shift = u16(30);
    if (shift != 9 && shift != 12)
        throw Exception("The compound document is damaged: sector size 2^" + std::to_string(shift));
    const uint64_t directory = uint64_t(u16(48)) | (uint64_t(u16(50)) << 16);
    // The header takes the place of one sector, hence the + 1: directory sector 1 with shift 9
    // starts at (1 + 1) << 9 = 1024. The 64-bit type keeps the largest sector number from
    // overflowing in the shift.
    const uint64_t at = (directory + 1) << shift;
    if (directory >= 0xFFFFFFFA || at + 128 > bytes.size())
        throw Exception("The compound document is damaged: its directory lies past the end of the file");
    if (bytes[size_t(at) + 66] != 5)
        throw Exception("The compound document is damaged: its first directory entry is not the root");
}

} // namespace

// Members are destroyed in reverse order, so root is released before the input it reads from.
struct TCompoundFile::Impl {
    GObjectRef<GsfInput> input;
    GObjectRef<GsfInfile> root;
};

TCompoundFile::TCompoundFile(const std::string& bytes) : impl_(std::make_unique<Impl>()), fileSize_(bytes.size())
{
    InitOnce();
    CheckRootEntry(bytes);
    // FALSE tells the library not to free the buffer: it reads the caller's bytes in place,
    // without a copy.
    impl_->input.p = gsf_input_memory_new(reinterpret_cast<const guint8*>(bytes.data()), gsf_off_t(bytes.size()), FALSE);
    if (!impl_->input.p)
        throw Exception("Cannot open the compound document");
    GError* error = nullptr;
    impl_->root.p = gsf_infile_msole_new(impl_->input.p, &error);
    if (!impl_->root.p) {
        // The text is copied out before the GError that owns it is freed.
        std::string message = error && error->message ? error->message : "unknown damage";
        if (error)
            g_error_free(error);
        throw Exception("The compound document is damaged: " + message);
    }
}

// Defined here because unique_ptr needs the complete Impl to delete it.
TCompoundFile::~TCompoundFile() = default;

// Tests only the signature and the minimum length; a file that passes can still be refused by the
// constructor.
bool TCompoundFile::IsCompoundFile(std::string_view bytes)
{
    static const unsigned char signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    return bytes.size() >= 512 && std::memcmp(bytes.data(), signature, 8) == 0;
}

std::vector<std::string> TCompoundFile::StreamNames() const
{
    std::vector<std::string> names;
    const int count = gsf_infile_num_children(impl_->root.p);
    for (int i = 0; i < count; ++i) {
        const char* name = gsf_infile_name_by_index(impl_->root.p, i);
        names.emplace_back(name ? name : "");
    }
    return names;
}

namespace {

struct Unref {
    void operator()(GsfInput* p) const { g_object_unref(p); }
};
using InputChain = std::vector<std::unique_ptr<GsfInput, Unref>>;

// The interface check alone does not decide: an element whose child count is negative is taken as
// a stream.
bool IsStorage(GsfInput* input)
{
    return GSF_IS_INFILE(input) && gsf_infile_num_children(GSF_INFILE(input)) >= 0;
}

// The element at path; chain keeps every element on the way referenced.
GsfInput* Walk(GsfInfile* root, const std::string& path, InputChain& chain)
{
    GsfInfile* parent = root;
    GsfInput* current = nullptr;
    for (const std::string& part : SplitPath(path)) {
        if (!parent)
            throw Exception("Compound document element \"" + path + "\" not found");
        current = gsf_infile_child_by_name(parent, part.c_str());
        if (!current)
            throw Exception("Compound document element \"" + path + "\" not found");
        chain.emplace_back(current);
        // A stream has no children, so a path that goes on past one fails as not found on the next
        // round.
        parent = IsStorage(current) ? GSF_INFILE(current) : nullptr;
    }
    // Null for an empty path. Otherwise the pointer is borrowed from chain and must not be used
    // after chain is gone.
    return current;
}

} // namespace

std::vector<TCompoundFile::TElement> TCompoundFile::Elements(const std::string& path) const
{
    InputChain chain;
    GsfInput* at = Walk(impl_->root.p, path, chain);
    GsfInfile* storage = impl_->root.p;
    // With an empty path there is no element and the root itself is listed.
    if (at) {
        if (!IsStorage(at))
            throw Exception("Compound document element \"" + path + "\" is not a storage");
        storage = GSF_INFILE(at);
    }
    std::vector<TElement> elements;
    const int count = gsf_infile_num_children(storage);
    for (int i = 0; i < count; ++i) {
        const char* name = gsf_infile_name_by_index(storage, i);
        // The child is opened only to learn whether it is a storage and is released at the end of
        // each round; one that cannot be opened is listed as not a storage.
        std::unique_ptr<GsfInput, Unref> child(gsf_infile_child_by_index(storage, i));
        elements.push_back({name ? name : "", child && IsStorage(child.get())});
    }
    return elements;
}

std::string TCompoundFile::ReadStream(const std::string& path) const
{
    InputChain chain;
    GsfInput* current = Walk(impl_->root.p, path, chain);
    if (!current)
        throw Exception("Compound document element \"" + path + "\" not found");
    if (IsStorage(current))
        throw Exception("Compound document element \"" + path + "\" is a storage, not a stream");
    const gsf_off_t size = gsf_input_size(current);
    // The claimed size comes from the document, so it is checked against the file size before the
    // loop trusts it.
    if (size < 0 || uint64_t(size) > fileSize_)
        throw Exception("Compound document stream \"" + path + "\" claims " + std::to_string(size) +
                        " bytes, more than its file holds");
    std::string out;
    gsf_off_t left = size;
    // Reading in pieces lets out grow only as data arrives: 150000 bytes come as 65536, 65536 and
    // 18928. The returned data belongs to the library's buffer, so it is appended before the next
    // read. An empty stream skips the loop.
    while (left > 0) {
        const size_t chunk = size_t(std::min<gsf_off_t>(left, 65536));
        const guint8* data = gsf_input_read(current, chunk, nullptr);
        if (!data)
            throw Exception("Compound document stream \"" + path + "\" is damaged (sector chain broken)");
        out.append(reinterpret_cast<const char*>(data), chunk);
        left -= gsf_off_t(chunk);
    }
    return out;
}

} // namespace tavix::importer
