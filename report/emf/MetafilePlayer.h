// Plays a checked sheet onto a QPainter (preview, printing, bitmaps): the
// objects, colours, text alignment and clipping the recorder writes, and the
// lines, shapes, fills, pictures and texts drawn with them.
#pragma once

#include "report/emf/MetafileReader.h"

#include <QPointF>

#include <cstdint>
#include <span>

class QPainter;

namespace tavix::report::emf {

class TMetafilePlayer {
public:
    // Validates first (EInvalidMetafile, nothing drawn), then draws every
    // record moved by `offset`; records it does not know are skipped.
    void Play(std::span<const std::uint8_t> bytes, QPainter& painter, QPointF offset = {});
    // Records skipped by the last Play.
    int Skipped() const { return skipped_; }

private:
    int skipped_ = 0;
};

} // namespace tavix::report::emf
