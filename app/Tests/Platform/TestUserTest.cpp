/*
 * Checks the helper that lets a test running as root start a child process as an ordinary user. A
 * shell child reports its identity, home and working folder, another tries to write where it may
 * not, and finally a test starts itself again as that user. Each test needs the user first and
 * then a home made for it, and judges the child by its exit code, its output and the files it
 * leaves.
 */
#include "Support/TestUser.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace
{

TEST(TestUserTest, ChildRunsAsTheUserInItsOwnHome)
{
    TestUser user;
    VELMORA_REQUIRE_TEST_USER(user);
    ASSERT_NE(user.uid(), 0u);
    TestUser::Home home(user);
    ASSERT_TRUE(home.isValid());

    const TestUser::Outcome out = user.run(u"/bin/sh"_s,
        { u"-c"_s, u"id -u; id -G; printf '%s\\n' \"$HOME\" \"$XDG_CONFIG_HOME\" \"$PWD\"; touch \"$HOME/made\""_s },
        home);
    ASSERT_TRUE(out.finished) << out.output.toStdString();
    ASSERT_EQ(out.exitCode, 0) << out.output.toStdString();
    // Empty lines are skipped, so a variable that is unset in the child shortens the list and
    // fails the count before any index is used.
    const QStringList lines = QString::fromUtf8(out.output).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 5) << out.output.toStdString();
    EXPECT_EQ(lines[0], QString::number(user.uid()));
    EXPECT_EQ(lines[1], QString::number(user.gid())); // no supplementary groups left over from root
    EXPECT_EQ(lines[2], home.path());
    EXPECT_EQ(lines[3], home.file(u".config"_s));
    EXPECT_EQ(lines[4], home.path());

    struct stat info {
    };
    // The file made by the child shows who really owned the process, independently of what it
    // printed.
    ASSERT_EQ(::stat(QFile::encodeName(home.file(u"made"_s)).constData(), &info), 0);
    EXPECT_EQ(info.st_uid, user.uid());
    ASSERT_EQ(::stat(QFile::encodeName(home.path()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    EXPECT_EQ(info.st_uid, user.uid());
}

TEST(TestUserTest, ChildCannotWriteWhereOnlyRootMay)
{
    TestUser user;
    VELMORA_REQUIRE_TEST_USER(user);
    TestUser::Home home(user);
    QTemporaryDir rootOnly(QDir::tempPath() + u"/velmora-root-only-XXXXXX"_s);
    ASSERT_TRUE(rootOnly.isValid());
    // This amounts to mode 0705: others may list and enter the folder but not write, so the
    // refusal comes from the missing write permission and not from failing to reach the path.
    QFile::setPermissions(rootOnly.path(),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther
            | QFileDevice::ExeOther);
    const QString target = rootOnly.filePath(u"denied"_s);

    // The path travels as an argument and the extra "sh" fills $0, so it arrives as $1 and needs
    // no quoting inside the script.
    const TestUser::Outcome out = user.run(u"/bin/sh"_s, { u"-c"_s, u"echo x > \"$1\""_s, u"sh"_s, target }, home);
    ASSERT_TRUE(out.finished) << out.output.toStdString();
    EXPECT_NE(out.exitCode, 0);
    // A non-zero exit could have many causes; the message ties it to permissions.
    EXPECT_TRUE(out.output.contains("Permission denied")) << out.output.toStdString();
    EXPECT_FALSE(QFile::exists(target));
}

// The body runs twice: here as root, starting the child, and in the child as the user.
TEST(TestUserTest, CurrentTestRunsAgainAsTheUserAndReportsItsFailures)
{
    // The child takes this branch and must return from it; going on would have it start a child of
    // its own.
    if (TestUser::isChild()) {
        EXPECT_NE(::geteuid(), 0u);
        struct stat info {
        };
        ASSERT_EQ(::stat(qgetenv("HOME").constData(), &info), 0);
        EXPECT_EQ(info.st_uid, ::geteuid());
        // Set only for the second run below, so the same body passes once and fails once.
        if (qEnvironmentVariableIsSet("VELMORA_TEST_CHILD_SHOULD_FAIL"))
            ADD_FAILURE() << "failing on request";
        return;
    }
    TestUser user;
    VELMORA_REQUIRE_TEST_USER(user);
    TestUser::Home home(user);

    const TestUser::Outcome passing = user.runCurrentTest(home);
    EXPECT_TRUE(passing.finished);
    EXPECT_EQ(passing.exitCode, 0) << passing.output.toStdString();

    QProcessEnvironment failOnRequest;
    failOnRequest.insert(u"VELMORA_TEST_CHILD_SHOULD_FAIL"_s, u"1"_s);
    const TestUser::Outcome failing = user.runCurrentTest(home, failOnRequest);
    EXPECT_TRUE(failing.finished);
    // The child's failed expectation has to reach the parent twice, as a non-zero exit code and as
    // text in the captured output; without that, a failure under the other user would go unseen.
    EXPECT_NE(failing.exitCode, 0) << failing.output.toStdString();
    EXPECT_TRUE(failing.output.contains("failing on request")) << failing.output.toStdString();
}

} // namespace
