#pragma once

#include <optional>

#include <QString>

// The application's version texts, read from the bundle's Info.plist on every call.
namespace AppVersion
{

// CFBundleShortVersionString, or "dev" when it is missing or not text.
QString currentAppVersion();
// CFBundleVersion, or "dev" likewise.
QString currentBuildNumber();
// "Velmora <version>", with " (build <build>)" when the build differs from the version.
QString displayVersion();

// A text value of the bundle's information dictionary, or nothing.
std::optional<QString> infoDictionaryString(const QString &key);

} // namespace AppVersion
