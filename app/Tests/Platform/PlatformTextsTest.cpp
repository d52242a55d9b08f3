/*
 * Compares the system-specific texts shown to users, word for word, with what a Debian system
 * should say, so any change of wording has to be made here as well.
 */
#include "Platform/PlatformTexts.h"

#include <gtest/gtest.h>

#include "Support/QtPrinters.h"

using namespace Qt::StringLiterals;

// What this system tells the user: true of Debian, never a macOS-only command.
TEST(PlatformTextsTest, TextsNameThisSystemsOwnTools)
{
    // Two different packages show that the install command uses the name it is given rather than a
    // fixed one.
    const struct {
        const char *name;
        QString text;
        QString expected;
    } rows[] = {
        { "user agent", PlatformTexts::userAgentPlatform(), u"Linux"_s },
        { "requirement", PlatformTexts::systemRequirement(), u"Debian 12 or later"_s },
        { "install", PlatformTexts::installCommand(u"rsync"_s), u"sudo apt install rsync"_s },
        { "install other", PlatformTexts::installCommand(u"rclone"_s), u"sudo apt install rclone"_s },
        { "install lead-in", PlatformTexts::installWithShortText(), u"Install with apt:"_s },
        { "rsync required",
            PlatformTexts::rsyncRequiredText(),
            u"GNU rsync 3.x is required but not installed. Run `sudo apt install rsync` in Terminal, then click "
            "Reload Probe on the Tier banner."_s },
        { "rsync unavailable",
            PlatformTexts::rsyncUnavailableText(),
            u"GNU rsync 3.x not available. Install via APT (`sudo apt install rsync`) and retry."_s },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.text, row.expected);
        // Runs even when the comparison above failed, and still guards the wording if an expected
        // text is ever edited to match a wrong one.
        EXPECT_FALSE(row.text.contains(u"brew"_s)) << row.text.toStdString();
    }
}
