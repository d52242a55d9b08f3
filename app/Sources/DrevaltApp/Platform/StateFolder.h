#pragma once

#include <QLatin1StringView>
#include <QString>

// The folder of the application's small state files, relative to the home folder.
inline constexpr QLatin1StringView kStateFolder { ".velmora/state" };

// <home>/.velmora/state/<name>. Touches no file.
QString stateURL(const QString &name);
