// The colour codec: TColor as settings, grid styles and report files keep
// colours (0x00BBGGRR for plain colours; the system's colours as negative
// values, 0x80000000 + the system colour index), and its way to the screen,
// where a system colour is resolved through the palette when painting.
#pragma once

#include <QColor>

#include <cstdint>

namespace tavix::ui {

using TColor = std::int32_t;

// A system colour of the given index.
constexpr TColor SystemColor(int index) { return static_cast<TColor>(0x80000000u | static_cast<unsigned>(index)); }
constexpr bool IsSystemColor(TColor color) { return color < 0; }

inline constexpr TColor clBlack = 0x000000, clMaroon = 0x000080, clGreen = 0x008000, clOlive = 0x008080,
                        clNavy = 0x800000, clPurple = 0x800080, clTeal = 0x808000, clGray = 0x808080,
                        clSilver = 0xC0C0C0, clRed = 0x0000FF, clLime = 0x00FF00, clYellow = 0x00FFFF,
                        clBlue = 0xFF0000, clFuchsia = 0xFF00FF, clAqua = 0xFFFF00, clWhite = 0xFFFFFF;
inline constexpr TColor clScrollBar = SystemColor(0), clBackground = SystemColor(1),
                        clActiveCaption = SystemColor(2), clInactiveCaption = SystemColor(3),
                        clMenu = SystemColor(4), clWindow = SystemColor(5), clWindowFrame = SystemColor(6),
                        clMenuText = SystemColor(7), clWindowText = SystemColor(8),
                        clCaptionText = SystemColor(9), clHighlight = SystemColor(13),
                        clHighlightText = SystemColor(14), clBtnFace = SystemColor(15),
                        clBtnShadow = SystemColor(16), clGrayText = SystemColor(17), clBtnText = SystemColor(18),
                        clBtnHighlight = SystemColor(20), cl3DDkShadow = SystemColor(21),
                        cl3DLight = SystemColor(22), clInfoText = SystemColor(23), clInfoBk = SystemColor(24);

// The colour on screen: a plain colour as it stands, a system colour from the
// application's palette now (a system colour the palette has no role for
// paints as the window text).
QColor ToQColor(TColor color);
// A plain TColor of a screen colour (the alpha is dropped).
TColor FromQColor(const QColor& color);

} // namespace tavix::ui
