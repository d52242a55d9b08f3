// Every engine error's sentence, exactly, and the 200-character cut of a program's output by
// user-perceived characters.
#include "AppRelocation/EngineError.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace
{

TEST(EngineErrorTest, Sentences)
{
    struct Case {
        const char *name;
        EngineError error;
        QString sentence;
    };
    const QString path = u"/Applications/Odd 100% $(x).app"_s;
    const Case cases[] = {
        { "Message",
            EngineError::message(u"Couldn't determine the case-sensitivity of the NVMe volume."_s),
            u"Couldn't determine the case-sensitivity of the NVMe volume."_s },
        { "TimeoutWhole",
            EngineError::subprocessTimeout(u"mdimport"_s, 30),
            u"mdimport timed out after 30s. Move rolled back."_s },
        { "TimeoutTruncated",
            EngineError::subprocessTimeout(u"ditto"_s, 2.9),
            u"ditto timed out after 2s. Move rolled back."_s },
        { "TimeoutDay",
            EngineError::subprocessTimeout(u"ditto"_s, 86400.0),
            u"ditto timed out after 86400s. Move rolled back."_s },
        { "FailedEmptyOutput",
            EngineError::subprocessFailed(u"lsregister"_s, -9, QString()),
            u"lsregister failed (exit -9): "_s },
        { "FailedShortOutput",
            EngineError::subprocessFailed(u"ditto"_s, 1, u"ditto: No space left on device"_s),
            u"ditto failed (exit 1): ditto: No space left on device"_s },
        { "ManifestNotFound",
            EngineError::manifestNotFound(u"7D0E4A52-3C1B-4F7E-9A55-0123456789AB"_s),
            u"Couldn't find a record for this app (manifest 7D0E4A52-3C1B-4F7E-9A55-0123456789AB)."_s },
        { "NotCommitted",
            EngineError::notCommitted(u"copying"_s),
            u"Move back is only valid for completed relocations (currently: copying)."_s },
        { "NvmeCopyMissing",
            EngineError::nvmeCopyMissing(path),
            u"The NVMe copy at /Applications/Odd 100% $(x).app is missing — nothing to restore."_s },
        { "DestinationOccupied",
            EngineError::destinationOccupied(path),
            u"A real app is already at /Applications/Odd 100% $(x).app. Delete it first if you want to overwrite, or "
            "remove the NVMe copy via the orphaned-relocation tools."_s },
        { "SourceMissing",
            EngineError::sourceMissing(path),
            u"The source bundle at /Applications/Odd 100% $(x).app doesn't exist. Refresh the Apps list and try again."_s },
        { "AlreadySymlink",
            EngineError::alreadySymlink(path),
            u"The bundle at /Applications/Odd 100% $(x).app is already a symlink — it appears to be relocated. Use the "
            "Moved tab to bring it back to /Applications."_s },
        { "NotAppBundle",
            EngineError::notAppBundle(path),
            u"The path at /Applications/Odd 100% $(x).app is not a real .app bundle. Refusing to move."_s },
        { "NvmeCopyExists",
            EngineError::nvmeCopyExists(u"/Volumes/NVMe/VELM-Mac/Apps/A.app"_s),
            u"There's already a copy on NVMe at /Volumes/NVMe/VELM-Mac/Apps/A.app. Run the orphaned-relocation "
            "cleanup and try again."_s },
        { "NvmeFolderMissing",
            EngineError::nvmeFolderMissing(u"/Volumes/NVMe/VELM-Mac/Apps"_s),
            u"The NVMe working folder doesn't exist yet (/Volumes/NVMe/VELM-Mac/Apps). Run the Setup Wizard to prep "
            "the drive."_s },
        { "FileCountMismatch",
            EngineError::fileCountMismatch(12000, 11999),
            u"Post-copy file count mismatch (source: 12000, destination: 11999). Move rolled back."_s },
        { "SizeMismatch",
            EngineError::sizeMismatch(1000, 998),
            u"Post-copy size mismatch (source: 1000, destination: 998 bytes). Move rolled back."_s },
        { "SizeMismatchNegative",
            EngineError::sizeMismatch(5000000000, -1),
            u"Post-copy size mismatch (source: 5000000000, destination: -1 bytes). Move rolled back."_s },
        { "DifferentCopyPresent",
            EngineError::differentCopyPresent(u"/Applications/A.app"_s),
            u"There’s a different copy of this app at /Applications/A.app now. Rolling back would overwrite it, so "
            "nothing was changed."_s },
        { "AdminPromptCancelled",
            EngineError::adminPromptCancelled(),
            u"This app was installed by macOS and needs administrator access to move, but the password prompt was "
            "cancelled — so nothing was changed."_s },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.error.description(), c.sentence);
    }
}

TEST(EngineErrorTest, OutputCutAtTwoHundredCharacters)
{
    struct Case {
        const char *name;
        QString unit;
        int repeat;
        int kept;
    };
    // Each unit is one user-perceived character: plain, combining accent, flag, family emoji.
    const Case cases[] = {
        { "Ascii", u"x"_s, 500, 200 },
        { "Combining", u"e\u0301"_s, 300, 200 },
        { "Flags", u"🇩🇪"_s, 250, 200 },
        { "Family", u"👨‍👩‍👧"_s, 201, 200 },
        { "ExactlyTwoHundred", u"y"_s, 200, 200 },
        { "Shorter", u"z"_s, 10, 10 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const EngineError error = EngineError::subprocessFailed(u"ditto"_s, 1, c.unit.repeated(c.repeat));
        EXPECT_EQ(error.description(), u"ditto failed (exit 1): "_s + c.unit.repeated(c.kept));
        EXPECT_EQ(error.output(), c.unit.repeated(c.repeat));
    }
}

} // namespace
