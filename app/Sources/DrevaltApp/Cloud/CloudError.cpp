/*
 * Turns an error's kind and detail into one sentence. RcloneMissing ignores detail and takes the
 * platform's install text; the other kinds insert it.
 */
#include "Cloud/CloudError.h"

#include "Platform/PlatformTexts.h"

using namespace Qt::StringLiterals;

QString message(const CloudError &error)
{
    switch (error.kind) {
    case CloudError::Kind::RcloneMissing:
        return PlatformTexts::rcloneInstallText();
    case CloudError::Kind::LaunchFailed:
        return u"Failed to launch rclone: "_s + error.detail;
    case CloudError::Kind::OptionLikeArgument:
        return u"\"%1\" begins with \"-\", which rclone would read as an option; it was not run."_s.arg(error.detail);
    case CloudError::Kind::MultiLineSetting:
        return u"The setting \"%1\" holds a line break, which rclone's configuration can't keep; nothing was "
               "changed."_s.arg(error.detail);
    }
    // Reached only with a value outside the enum. Having no default case lets the compiler warn of
    // an unhandled kind.
    return {};
}
