// The program's scheme and SQL-builder hand-offs: the schema designer's
// scheme window and the visual SQL builder, each over a schema data engine
// bound to the asking datasource window's lists.
#pragma once

namespace tavix::app {

// Fills Handoffs().Scheme and Handoffs().SQLBuilder.
void InstallQueryHandoffs();

} // namespace tavix::app
