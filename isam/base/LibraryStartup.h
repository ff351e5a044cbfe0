// Start-up and shut-down of the engine's base library: the shared pools and
// caches, and the locale services that collate and case the table languages.
// The engine's start calls InitBaseLibrary before anything else; its stop
// calls DoneBaseLibrary last.
#pragma once

namespace tarn {

// Installs the ICU locale services and makes the expression node pool, the
// records bitmap pool, the collation map cache and the file registry, in
// that order. A second call changes nothing.
void InitBaseLibrary();
// Frees the file registry, the collation maps, the pooled bitmaps and the
// pooled expression nodes, in that order, and removes the locale services
// InitBaseLibrary installed.
void DoneBaseLibrary();

} // namespace tarn
