// The export wizard's pictures: the layout preview painted in the colour
// style's odd and even colours, and the orientation bitmaps.
#include "export/KVEWizardForm.h"

#include "export/KVERadioGroup.h"

#include <QComboBox>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QRadioButton>
#include <QRandomGenerator>

namespace tavix::exporter {

namespace {

#include "resources/export/KVE_LANDSCAPE.xpm"
#include "resources/export/KVE_ORIENTDEFAULT.xpm"
#include "resources/export/KVE_PORTRAIT.xpm"

} // namespace

// Draws the wizard's two pictures, the layout preview and the page orientation. RepaintPreview
// reads the style and layout controls, hands two colours and a layout to pbLayout and asks for a
// repaint; paintEvent later draws from those fields, so they have to be set before update. The
// drawing uses fixed pixel positions that fit the fixed 116 by 135 size.
TKVELayoutPreview::TKVELayoutPreview(QWidget* parent) : QWidget(parent) { setFixedSize(116, 135); }

void TKVELayoutPreview::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QColor odd = tavix::ui::ToQColor(OddColor);
    const QColor even = tavix::ui::ToQColor(EvenColor);
    painter.fillRect(rect(), Qt::white);
    painter.fillRect(10, 5, 35, 5, Qt::black);
    painter.fillRect(width() - 30, 120, 20, 5, Qt::gray);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(Qt::black);
    if (Layout == TKVELayout::elTabularForm) {
        for (int i = 0; i < 5; ++i)
            painter.fillRect(9, 16 + 21 * i, 99, 18, i % 2 ? odd : even);
        int shift = 0;
        for (int i = 0; i < 15; ++i) {
            const int y = 18 + 6 * i + shift;
            painter.fillRect(10, y, 16, 3, Qt::black);
            // The width is picked anew on each paint, from 16 to 65 pixels, so the bar ends at x
            // 95 at most and stays inside the band.
            painter.fillRect(30, y, 16 + QRandomGenerator::global()->bounded(50), 3, Qt::gray);
            if (i % 3 == 2) {
                painter.drawRect(8, y - 13, 100, 17);
                shift += 3;
            }
        }
        return;
    }
    const bool reversed = Layout == TKVELayout::elReversedColumnar;
    for (int row = 0; row < 16; ++row)
        for (int col = 0; col < 5; ++col) {
            const int x = 8 + 20 * col;
            const int y = 18 + 6 * row;
            painter.fillRect(x, y, 20, 6, row % 2 ? odd : even);
            // The reversed layout has its headings down column 0, the others along row 0.
            const bool heading = reversed ? col == 0 : row == 0;
            painter.fillRect(x + 4, y + 3, 12, 2, heading ? Qt::black : Qt::gray);
        }
    for (int col = 0; col <= 5; ++col)
        painter.drawLine(8 + 20 * col, 18, 8 + 20 * col, 114);
    for (int row = 0; row <= 16; ++row)
        painter.drawLine(8, 18 + 6 * row, 108, 18 + 6 * row);
}

void TfrmKVEWizard::RepaintPreview()
{
    TKVExportStyle style;
    const int styleIndex = cbColorStyle->currentIndex();
    // isHidden is true only after an explicit hide; isVisible would also be false while another
    // page is showing.
    if (styleIndex >= 0 && rbColorsFonts->isChecked() && !cbColorStyle->isHidden())
        style.SetStyle(TKVEStyle(styleIndex));
    else {
        // The first style's colours; SetStyle keeps the colours of the same style.
        style.SetStyle(TKVEStyle::esPriceList);
        style.SetStyle(TKVEStyle::esNormal);
    }
    pbLayout->OddColor = style.OddColor;
    pbLayout->EvenColor = style.EvenColor;
    // No choice gives -1, which becomes layout 0. The index is cast, so the group's entries must
    // keep the order of TKVELayout.
    pbLayout->Layout = TKVELayout(std::max(0, rgLayout->ItemIndex()));
    pbLayout->update();
}

void TfrmKVEWizard::ShowOrientation(int index)
{
    switch (index) {
    case 1: imgOrientation->setPixmap(QPixmap(KVE_PORTRAIT)); break;
    case 2: imgOrientation->setPixmap(QPixmap(KVE_LANDSCAPE)); break;
    default: imgOrientation->setPixmap(QPixmap(KVE_ORIENTDEFAULT));
    }
}

} // namespace tavix::exporter
