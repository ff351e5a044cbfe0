// The raw text of the report string tables compiled into the library, one per
// report language in language-index order (the build generates the data).
#pragma once

#include <string_view>
#include <vector>

namespace tavix::report {

const std::vector<std::string_view>& StringTableSources();

} // namespace tavix::report
