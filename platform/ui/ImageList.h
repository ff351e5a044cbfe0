// A list of images addressed by index, as menus, tool buttons, grids and
// list views share them; an index outside the list shows no picture.
#pragma once

#include <QIcon>
#include <QSize>
#include <vector>

namespace tavix::ui {

class TImageList {
public:
    TImageList() = default;
    explicit TImageList(std::vector<QIcon> images, QSize size = {16, 16})
        : FImages(std::move(images)), FSize(size) {}

    int Count() const { return static_cast<int>(FImages.size()); }
    QSize Size() const { return FSize; }
    int Width() const { return FSize.width(); }
    QIcon Icon(int index) const
    {
        return index >= 0 && index < Count() ? FImages[static_cast<std::size_t>(index)] : QIcon();
    }

private:
    std::vector<QIcon> FImages;
    QSize FSize{16, 16};
};

} // namespace tavix::ui
