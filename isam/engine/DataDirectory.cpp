// The database directory's identity and reference count.
#include "isam/engine/DataDirectory.h"

#include "isam/base/LocaleCompare.h"
#include "isam/base/StringUtils.h"
#include "isam/engine/DataSession.h"

namespace tarn {

const char* const MemoryDatabaseName = "Memory";

TDataDirectory::TDataDirectory(TDataSession& session, const std::string& name, const std::string& path)
    : session_(session), name_(ToShortString(name)), path_(ToShortString(path))
{
}

bool TDataDirectory::IsMemory() const
{
    const std::string name = TrimBlanks(name_);
    return CompareTextWithLocale(0, 0, name.c_str(), MemoryDatabaseName, 0, true) == TCompareResult::cmpEqual;
}

void TDataDirectory::AddReference()
{
    if (referenceCount_ < INT16_MAX)
        ++referenceCount_;
}

void TDataDirectory::ReleaseReference()
{
    if (referenceCount_ > 0)
        --referenceCount_;
}

std::string TDataDirectory::GetDatabaseName() const
{
    return session_.Remote() || session_.ServerMode() ? name_ : path_;
}

} // namespace tarn
