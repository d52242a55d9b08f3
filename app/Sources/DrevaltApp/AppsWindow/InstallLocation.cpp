/*
 * Classifies a path by comparing its text with known folder prefixes and returns the symbol, tint
 * and description for the first match.
 */
#include "AppsWindow/InstallLocation.h"

#include "Platform/PlatformPaths.h"

using namespace Qt::StringLiterals;

QString perUserInstallerExample()
{
    return u"Quillpad"_s;
}

InstallLocation installLocation(const QString &path)
{
    // The added slash makes the match stop at a folder boundary: with the folder "/Applications",
    // "/Applications/A.app" matches, but "/ApplicationsOld/A.app" and "/Applications" itself do
    // not.
    const auto inside = [&path](const QString &folder) {
        return path.startsWith(folder + u'/');
    };
    if (inside(PlatformPaths::userApplicationsFolder()))
        return { u"person.fill"_s, InstallLocationTint::Green,
            u"~/Applications — installed for this user only (typical for "_s + perUserInstallerExample()
                + u"'s \"Install for me only\" option)"_s };
    if (inside(PlatformPaths::setappFolder()))
        return { u"s.circle.fill"_s, InstallLocationTint::Purple, u"/Applications/Setapp — managed by Setapp"_s };
    if (inside(PlatformPaths::utilitiesFolder()))
        return { u"wrench.fill"_s, InstallLocationTint::Grey, u"/Applications/Utilities — legacy utilities folder"_s };
    // Must come after the two checks above: their folders lie inside this one, so testing it
    // earlier would claim their apps too.
    if (inside(PlatformPaths::applicationsFolder()))
        return { u"building.2.fill"_s, InstallLocationTint::Blue,
            u"/Applications — installed system-wide (available to all users on this Mac)"_s };
    return { u"questionmark.diamond"_s, InstallLocationTint::Secondary, u"Install location: "_s + path };
}
