// The frame a report draws around the body of every page: a background
// colour, a picture placed one of five ways, and lines along chosen edges.
#pragma once

#include "platform/ui/Colors.h"
#include "report/emf/MetafileCanvas.h"

#include <QImage>

namespace tavix::report {

enum class TKVFrameType { ftTop, ftBottom, ftLeft, ftRight };
enum class TKVPicType { btNone, btCenter, btStretch, btTile, btTileAsFrame, btCorners };

class TKVRFrame {
public:
    ui::TColor Color = ui::clBlack;
    emf::TPenStyle Style = emf::TPenStyle::Solid;
    int Width = 1;
    // One Boolean per side, as the frame type set is stored.
    bool Top = false, Bottom = false, Left = false, Right = false;
    ui::TColor BackColor = ui::clWhite;
    QImage Picture;
    TKVPicType PicType = TKVPicType::btNone;

    // Rect in page units: left, top, right, bottom.
    void Draw(emf::TMetafileCanvas& canvas, const emf::TRect32& rect) const;
};

} // namespace tavix::report
