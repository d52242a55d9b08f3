/*
 * Checks that switching the login item on and off writes and removes a desktop entry in the
 * autostart folder of a temporary home. The entry is judged by other programs as well:
 * desktop-file-validate checks its form, and gio starts it to show which program its Exec line
 * really names. A second group of tests puts ready-made entries in place first and checks how they
 * are read, rewritten and removed. The program's path comes from the process-wide bundle path,
 * which tests may change and the fixture puts back afterwards.
 */
#include "Foundation/LoginItem.h"

#include <ostream>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include "AppShell/AppShellHarness.h"
#include "Platform/PlatformPaths.h"
#include "Support/TempHome.h"

using namespace Qt::StringLiterals;

namespace
{

class LoginItemTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // The bundle path outlives the fixture, so without this a later test would register the
        // path set by an earlier one.
        PlatformPaths::setBundlePath(QStringLiteral(VELMORA_BUNDLE_DIR));
    }

    QString entryPath() const
    {
        return m_home.file(u".config/autostart/com.velmora.app.desktop"_s);
    }

    // desktop-file-validate's verdict: empty when it accepts the file.
    static QString validate(const QString &path)
    {
        QProcess validator;
        // Merged channels let the one readAll below pick up error output too.
        validator.setProcessChannelMode(QProcess::MergedChannels);
        validator.start(u"desktop-file-validate"_s, { path });
        if (!validator.waitForFinished(30000))
            return u"desktop-file-validate did not run"_s;
        const QString output = QString::fromUtf8(validator.readAll());
        // Both conditions are needed: the validator can print warnings and still exit with 0.
        // Anything it says is returned, so a failed comparison shows the reason.
        return validator.exitCode() == 0 && output.trimmed().isEmpty()
            ? QString()
            : output + u" (exit %1)"_s.arg(validator.exitCode());
    }

    TempHome m_home;
};

// The entry the session runs names exactly the bundle's program, whatever its path holds.
TEST_F(LoginItemTest, EnablingWritesAValidEntryWhoseExecNamesTheProgram)
{
    if (QStandardPaths::findExecutable(u"desktop-file-validate"_s).isEmpty())
        GTEST_SKIP() << "desktop-file-validate is not installed (desktop-file-utils)";
    // GLib looks the program up before it expands field codes, so a literal % (written %%)
    // is checked apart, below.
    const QString bundle = m_home.file(u"Apps & \"Co\" $HOME `id` \\x/Velmora.app"_s);
    const QString record = m_home.file(u"started"_s);
    writeFile(bundle + u"/Contents/MacOS/Velmora"_s,
        u"#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > '%1'\n"_s.arg(record).toUtf8());
    // A script needs both rights: execute to be started, and read for the shell to load it.
    QFile::setPermissions(bundle + u"/Contents/MacOS/Velmora"_s, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    // Set before the item is enabled, since the entry is written from this path.
    PlatformPaths::setBundlePath(bundle);

    LoginItem item;
    EXPECT_FALSE(item.isEnabled());
    QSignalSpy enabledChanged(&item, &LoginItem::isEnabledChanged);
    item.setEnabled(true);
    EXPECT_TRUE(item.isEnabled());
    EXPECT_EQ(item.lastError(), std::nullopt);
    // At least one signal is asked for; repeated ones are allowed.
    EXPECT_GE(enabledChanged.count(), 1);
    ASSERT_TRUE(QFile::exists(entryPath()));
    EXPECT_EQ(validate(entryPath()), QString());

    // GLib splits Exec by the Desktop Entry rules when it starts the entry.
    QProcess launch;
    launch.setProcessChannelMode(QProcess::MergedChannels);
    launch.start(u"gio"_s, { u"launch"_s, entryPath() });
    ASSERT_TRUE(launch.waitForFinished(30000));
    ASSERT_EQ(launch.exitCode(), 0) << launch.readAll().toStdString();
    // The shell makes the record empty before printf writes it: wait for the whole line.
    QString recorded;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            QFile started(record);
            recorded = started.open(QIODevice::ReadOnly) ? QString::fromUtf8(started.readAll()) : QString();
            return recorded.endsWith(u'\n');
        },
        10000))
        << recorded.toStdString();
    // Exact equality shows two things: the quotes, dollar sign, backticks and backslash came
    // through unchanged, and no argument was passed, as that would add a second line.
    EXPECT_EQ(recorded, bundle + u"/Contents/MacOS/Velmora\n"_s);

    // A fresh reader sees the same registration.
    EXPECT_TRUE(LoginItem().isEnabled());
}

TEST_F(LoginItemTest, PercentSignsInTheProgramPathAreWrittenDoubled)
{
    // Nothing needs to exist at this path, because the test reads the entry's text and does not
    // start it.
    PlatformPaths::setBundlePath(u"/opt/100% sure/Velmora.app"_s);
    LoginItem item;
    item.setEnabled(true);
    ASSERT_TRUE(item.isEnabled());
    QFile entry(entryPath());
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    const QByteArray text = entry.readAll();
    // The newlines at both ends pin the whole line: "100%" has become "100%%", and the main Exec
    // carries no arguments. The next check finds the action's line, where each argument has quotes
    // of its own.
    EXPECT_TRUE(text.contains("\nExec=\"/opt/100%% sure/Velmora.app/Contents/MacOS/Velmora\"\n")) << text.toStdString();
    EXPECT_TRUE(
        text.contains("Exec=\"/opt/100%% sure/Velmora.app/Contents/MacOS/Velmora\" \"--action\" \"transfers\"\n"))
        << text.toStdString();
    // Only this extra check depends on the tool; the checks above count without it, so the test is
    // not skipped.
    if (!QStandardPaths::findExecutable(u"desktop-file-validate"_s).isEmpty()) {
        EXPECT_EQ(validate(entryPath()), QString());
    }
}

TEST_F(LoginItemTest, DisablingRemovesTheEntry)
{
    LoginItem item;
    item.setEnabled(true);
    ASSERT_TRUE(item.isEnabled());
    item.setEnabled(false);
    EXPECT_FALSE(item.isEnabled());
    EXPECT_EQ(item.lastError(), std::nullopt);
    EXPECT_FALSE(QFile::exists(entryPath()));
}

TEST_F(LoginItemTest, DisablingWhenNeverRegisteredReportsAndALaterSuccessClears)
{
    LoginItem item;
    // Switching off with no entry in place is reported as an error, although the wanted state
    // already holds. The later success has to clear that error.
    item.setEnabled(false);
    EXPECT_FALSE(item.isEnabled());
    ASSERT_TRUE(item.lastError().has_value());
    EXPECT_FALSE(item.lastError()->isEmpty());
    item.setEnabled(true);
    EXPECT_TRUE(item.isEnabled());
    EXPECT_EQ(item.lastError(), std::nullopt);
}

TEST_F(LoginItemTest, AnEntryThatCannotBeWrittenReportsTheReason)
{
    // The autostart folder's place is taken by a file: no one, root included, can write there.
    writeFile(m_home.file(u".config/autostart"_s), "not a folder");
    LoginItem item;
    item.setEnabled(true);
    // The state must follow what was really written, not what was asked for.
    EXPECT_FALSE(item.isEnabled());
    ASSERT_TRUE(item.lastError().has_value());
    EXPECT_FALSE(item.lastError()->isEmpty());
}

// One ready-made entry file and whether it counts as enabled. PrintTo makes GoogleTest show the
// case's name in messages in place of the raw bytes.
struct EntryCase {
    const char *name;
    QByteArray content;
    bool enabled;

    friend void PrintTo(const EntryCase &c, std::ostream *os)
    {
        *os << c.name;
    }
};

// Inherits the temporary home, entryPath() and the restoring of the bundle path, and adds the
// entry as a parameter.
class AutostartFileTest : public LoginItemTest, public ::testing::WithParamInterface<EntryCase>
{
};

// Hand-edited or broken entries read as they would to the session; enabling rewrites them
// and disabling removes them.
TEST_P(AutostartFileTest, ReadsAsTheSessionWouldAndIsRepaired)
{
    // The file is in place before the item is created, so the first answer comes from its content
    // alone.
    writeFile(entryPath(), GetParam().content);
    LoginItem item;
    EXPECT_EQ(item.isEnabled(), GetParam().enabled);
    // Enabling must succeed over any of these contents, including entries already read as enabled,
    // and leave no error behind.
    item.setEnabled(true);
    EXPECT_TRUE(item.isEnabled());
    EXPECT_EQ(item.lastError(), std::nullopt);
    item.setEnabled(false);
    EXPECT_FALSE(item.isEnabled());
    EXPECT_EQ(item.lastError(), std::nullopt);
    EXPECT_FALSE(QFile::exists(entryPath()));
}

// Hidden=true counts only in the main group, so the same line under a desktop action leaves the
// entry enabled. A missing Exec, a missing group header, a line that is no key, or bytes that are
// not UTF-8 make it read as disabled; a missing Name does not.
const EntryCase kEntryCases[] = {
    { "Plain", "[Desktop Entry]\nType=Application\nName=Velmora\nExec=/opt/Velmora\n", true },
    { "Hidden", "[Desktop Entry]\nType=Application\nName=Velmora\nExec=/opt/Velmora\nHidden=true\n", false },
    { "GnomeDisabled",
        "[Desktop Entry]\nType=Application\nName=Velmora\nExec=/opt/Velmora\nX-GNOME-Autostart-enabled=false\n",
        false },
    { "HiddenInAnotherGroup",
        "[Desktop Entry]\nType=Application\nExec=/opt/Velmora\n\n[Desktop Action x]\nHidden=true\n",
        true },
    { "NoExec", "[Desktop Entry]\nType=Application\nName=Velmora\n", false },
    { "NoGroup", "Type=Application\nExec=/opt/Velmora\n", false },
    { "Garbage", "[Desktop Entry]\nExec=/opt/Velmora\nthis is not a key\n", false },
    { "NotUtf8", "[Desktop Entry]\nExec=/opt/\xff\xfeVelmora\n", false },
    { "Empty", "", false },
};

INSTANTIATE_TEST_SUITE_P(
    Entries, AutostartFileTest, ::testing::ValuesIn(kEntryCases), [](const ::testing::TestParamInfo<EntryCase> &info) {
        // The case name becomes part of the test's name, so it must be unique and hold only
        // letters, digits and underscores.
        return std::string(info.param.name);
    });

} // namespace
