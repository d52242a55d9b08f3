/*
 * Turns a failure kind of the offloader into the sentence the user reads, setting the payload and,
 * for a restore conflict, the detail into the text.
 */
#include "AppCatalogue/OffloadError.h"

using namespace Qt::StringLiterals;

// The switch has no default label, so a compiler that warns about unhandled cases can point at a
// kind added without a sentence.
QString OffloadError::description() const
{
    switch (kind) {
    // These three share one general sentence that leaves the payload out; the path or name they
    // carry can only be read from the field itself.
    case Kind::OutsideDriveFolder:
    case Kind::RemovalFailed:
    case Kind::UnsafeRestorePath:
        return u"The operation was stopped for safety. No files were changed."_s;
    case Kind::IncompleteCopy:
        return u"Some of this app’s files couldn’t be copied completely, so nothing was changed and your data is left "
               u"untouched. If it keeps happening, the app likely stores data macOS protects, which can’t be offloaded "
               u"this way — you can Uninstall it instead."_s;
    case Kind::ArchiveMissing:
        return u"The offloaded files for “"_s + payload
            + u"” weren’t found on your fast drive. Make sure the drive is connected."_s;
    case Kind::SourceMissing:
        return u"“"_s + payload + u"” was missing before we started, so nothing was changed."_s;
    case Kind::NotRemovable:
        return u"“"_s + payload
            + u"” can’t be removed (it may need administrator access), so the operation was cancelled before changing "
              u"anything."_s;
    // The detail lands between the dash and a new sentence, hence its own full stop: payload Foo
    // with detail "it exists." reads “Foo” — it exists. Nothing was changed.
    case Kind::RestoreConflict:
        return u"Can’t restore “"_s + payload + u"” — "_s + detail
            + u" Nothing was changed. Remove the existing copy first (drag it to the Trash or use Uninstall), then "
              u"restore again."_s;
    case Kind::DriveNotConnected:
        return u"Your fast drive isn’t connected. Reconnect it and try again."_s;
    case Kind::NotEnoughSpace:
        return u"There isn’t enough free space to complete this safely, so nothing was changed."_s;
    case Kind::AdminPromptCancelled:
        return u"This app was installed by macOS and needs administrator access to move, but the password prompt was "
               u"cancelled — so nothing was changed."_s;
    case Kind::AlreadyOffloaded:
        return u"“"_s + payload
            + u"” is already offloaded to your fast drive. Restore or remove it first, then offload again. Nothing was "
              u"changed."_s;
    }
    // Reached only by a value outside the enumeration, since each kind returns above; the text is
    // then empty.
    return {};
}
