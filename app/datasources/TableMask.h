// The table mask of the datasource windows that keep one: a name is listed
// when it matches the mask, "*" standing for any run of characters and "?"
// for one, letters compared without regard to case; an empty mask lists
// every name.
#pragma once

#include <QString>
#include <QStringList>

#include <string>
#include <vector>

namespace tavix::app {

bool MatchesTableMask(const QString& name, const QString& mask);
// The names that match, in their order.
QStringList FilterByTableMask(const QStringList& names, const QString& mask);
QStringList FilterByTableMask(const std::vector<std::string>& names, const QString& mask);

} // namespace tavix::app
