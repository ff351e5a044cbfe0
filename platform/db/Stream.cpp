// Whole-stream helpers shared by every stream kind.
#include "platform/db/Stream.h"

namespace tavix::db {

int64_t TStream::Size()
{
    int64_t position = Position();
    int64_t size = Seek(0, TSeekOrigin::soEnd);
    SetPosition(position);
    return size;
}

std::string TStream::ReadAll()
{
    std::string bytes(size_t(Size() - Position()), '\0');
    bytes.resize(size_t(Read(bytes.data(), int64_t(bytes.size()))));
    return bytes;
}

} // namespace tavix::db
