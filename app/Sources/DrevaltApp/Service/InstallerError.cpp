#include "Service/InstallerError.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr qsizetype kLoadOutputExcerpt = 400;

} // namespace

QString message(const InstallerFailure &failure)
{
    switch (failure.error) {
    case InstallerError::LaunchctlLoadFailed:
        return u"launchctl could not load the service:\n"_s + failure.detail.left(kLoadOutputExcerpt);
    case InstallerError::BundleMissingScripts:
        return u"The app bundle is missing its Scripts folder. Reinstall the app from a fresh build."_s;
    case InstallerError::Other:
    case InstallerError::FileSystem:
        break;
    }
    return failure.detail;
}
