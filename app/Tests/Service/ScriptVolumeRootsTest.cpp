// The script lists drives from the same volume roots the application tests paths against:
// a drive one side finds and the other does not would be moved to but never offered.
#include <pwd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "Platform/DrivePresence.h"
#include "Support/ScriptHarness.h"
#include "Support/ScopedEnvironment.h"

using namespace Qt::StringLiterals;

namespace
{

class ScriptVolumeRootsTest : public ScriptTest
{
protected:
    // The script's roots, one a line, for the harness's environment.
    QStringList scriptRoots() const
    {
        const auto result = m_script.eval(u"_volume_roots"_s);
        EXPECT_EQ(result.status, 0) << result.output.toStdString();
        return result.output.split(u'\n', Qt::SkipEmptyParts);
    }
};

TEST_F(ScriptVolumeRootsTest, ScriptAndApplicationListTheSameRootsInOneOrder)
{
    ScopedEnvironment environment;
    for (const QString &user : { u"me"_s, u"o'brien $(touch x) \"q\""_s, u"-dash"_s, u".."_s, u"../../etc"_s,
             u"a/b"_s, u"J\u00fcrgen"_s }) {
        SCOPED_TRACE(user.toStdString());
        m_script.setEnv(u"USER"_s, user);
        environment.set("USER", user);
        EXPECT_EQ(scriptRoots(), Platform::volumeRoots());
    }
    // No $USER: both take the account's own name.
    m_script.unsetEnv(u"USER"_s);
    environment.unset("USER");
    const QStringList roots = scriptRoots();
    EXPECT_EQ(roots, Platform::volumeRoots());
    const struct passwd *account = ::getpwuid(::geteuid());
    ASSERT_NE(account, nullptr);
    EXPECT_TRUE(roots.contains(u"/media/"_s + QString::fromUtf8(account->pw_name))) << roots.join(u' ').toStdString();
}

TEST_F(ScriptVolumeRootsTest, APresetListStillWins)
{
    m_script.setEnv(u"VL_VOLUME_ROOTS"_s, u"/srv/one\n/srv/two"_s);
    EXPECT_EQ(scriptRoots(), (QStringList { u"/srv/one"_s, u"/srv/two"_s }));
}

} // namespace
