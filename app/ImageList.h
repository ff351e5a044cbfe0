// A list of command images addressed by index, as menus, tool buttons and the
// recent-datasource manager share them. The main window's list (imgMenu) is
// drawn by MenuImages; images 0 to 7 double as the datasource kinds.
#pragma once

#include <QIcon>
#include <QSize>
#include <vector>

namespace tavix::app {

class TImageList {
public:
    TImageList() = default;
    explicit TImageList(std::vector<QIcon> images, QSize size = {16, 16})
        : FImages(std::move(images)), FSize(size) {}

    int Count() const { return static_cast<int>(FImages.size()); }
    QSize Size() const { return FSize; }
    int Width() const { return FSize.width(); }
    // An index outside the list gives an empty icon, so a stray kind shows no picture.
    QIcon Icon(int index) const
    {
        return index >= 0 && index < Count() ? FImages[static_cast<std::size_t>(index)] : QIcon();
    }

private:
    std::vector<QIcon> FImages;
    QSize FSize{16, 16};
};

// The main window's command images (36 entries, indices fixed by the menus).
TImageList MenuImages();

} // namespace tavix::app
