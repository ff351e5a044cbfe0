// Plays a checked sheet through the drawing interface: the objects, device
// states (SAVEDC/RESTOREDC), mapping modes and extents, clipping, colours and
// text alignment the records set, and the lines, shapes, fills, bitmaps and
// texts drawn with them. Records it does not know are skipped and counted.
#pragma once

#include "report/emf/MetafileReader.h"
#include "report/emf/PlayCanvas.h"

#include <QPoint>
#include <QPointF>

#include <cstdint>
#include <span>

class QPainter;

namespace tavix::report::emf {

class TMetafilePlayer {
public:
    // Validates first (EInvalidMetafile, nothing drawn), then draws every
    // record moved by `offset` device pixels.
    void Play(std::span<const std::uint8_t> bytes, TPlayCanvas& canvas, QPoint offset = {});
    // The same onto a painter (preview, printing, bitmaps).
    void Play(std::span<const std::uint8_t> bytes, QPainter& painter, QPointF offset = {});
    // Records skipped by the last Play.
    int Skipped() const { return skipped_; }

private:
    int skipped_ = 0;
};

} // namespace tavix::report::emf
