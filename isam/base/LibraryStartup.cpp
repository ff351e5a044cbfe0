// The base library's start-up and shut-down.
#include "isam/base/LibraryStartup.h"

#include "isam/base/CollationMap.h"
#include "isam/base/ExpToken.h"
#include "isam/base/FileList.h"
#include "isam/base/LocaleCollation.h"
#include "isam/base/RecordsBitmap.h"

namespace tarn {

void InitBaseLibrary()
{
    // The services come first: a collation map built under other rules
    // would stay in the cache for the life of the process.
    SetLocaleServices(&IcuLocaleServices());
    ExpTokenPool();
    RecordsBitmapPool();
    LanguageCharMaps();
    EngineFileList();
}

void DoneBaseLibrary()
{
    FreeEngineFileList();
    LanguageCharMaps().Clear();
    RecordsBitmapPool().Clear();
    ExpTokenPool().Clear();
    if (InstalledLocaleServices() == &IcuLocaleServices())
        SetLocaleServices(nullptr);
}

} // namespace tarn
