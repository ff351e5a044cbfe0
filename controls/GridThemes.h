// Whether the enhanced grid draws header sections, check boxes and drop-down
// buttons through the application's style (themed) or as classic bevels. One
// process-wide switch, taken from the style at first use and asked at every
// paint, so flipping it shows at the next painting.
#pragma once

namespace tavix::controls {

bool UseThemes();
void SetUseThemes(bool value);

} // namespace tavix::controls
