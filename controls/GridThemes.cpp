// The process-wide theme switch of the enhanced grid.
#include "controls/GridThemes.h"

#include <QApplication>
#include <QStyle>

#include <optional>

namespace tavix::controls {
namespace {

std::optional<bool>& ThemeSwitch()
{
    static std::optional<bool> value;
    return value;
}

} // namespace

bool UseThemes()
{
    std::optional<bool>& value = ThemeSwitch();
    if (!value) {
        // The plain "windows" style has no themed elements; every other style draws its own.
        QStyle* style = QApplication::style();
        value = style && style->name().compare("windows", Qt::CaseInsensitive) != 0;
    }
    return *value;
}

void SetUseThemes(bool value)
{
    ThemeSwitch() = value;
}

} // namespace tavix::controls
