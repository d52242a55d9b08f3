#include "Foundation/Relauncher.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

#include "Support/TempHome.h"

using namespace Qt::StringLiterals;

namespace
{

bool copyExecutable(const QString &from, const QString &to)
{
    return QFile::copy(from, to)
        && QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup);
}

QStringList recordLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

// The old instance quits and a new one starts from exactly the bundle's path, however
// the folder above it is named.
TEST(RelauncherTest, RestartsTheBundleFromAFolderWithShellCharactersInItsName)
{
    TempHome home;
    const QString folder = home.file(u"Apps \"quoted\" $HOME `id` it's \\ here"_s);
    const QString bundle = folder + u"/Velmora.app"_s;
    const QString built = QStringLiteral(VELMORA_BUNDLE_DIR);
    ASSERT_TRUE(QDir().mkpath(bundle + u"/Contents/MacOS"_s));
    ASSERT_TRUE(QDir().mkpath(bundle + u"/Contents/Resources/tools"_s));
    ASSERT_TRUE(QFile::copy(built + u"/Contents/Info.plist"_s, bundle + u"/Contents/Info.plist"_s));
    ASSERT_TRUE(copyExecutable(QStringLiteral(VELMORA_RELAUNCH_PROBE), bundle + u"/Contents/MacOS/Velmora"_s));
    ASSERT_TRUE(
        copyExecutable(built + u"/Contents/Resources/tools/open"_s, bundle + u"/Contents/Resources/tools/open"_s));
    const QString executable = bundle + u"/Contents/MacOS/Velmora"_s;
    const QString recordPath = home.file(u"record"_s);

    QProcess first;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"VELMORA_RELAUNCH_RECORD"_s, recordPath);
    first.setProcessEnvironment(env);
    first.start(executable);
    ASSERT_TRUE(first.waitForFinished(30000));
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0);
    EXPECT_TRUE(
        QString::fromUtf8(first.readAllStandardError()).contains(u"Relauncher: spawned detached restart helper"_s));

    ASSERT_TRUE(QTest::qWaitFor([&] { return recordLines(recordPath).size() >= 3; }, 30000))
        << recordLines(recordPath).join(u" / "_s).toStdString();
    const QStringList lines = recordLines(recordPath);
    ASSERT_EQ(lines.size(), 3) << lines.join(u" / "_s).toStdString();
    const QStringList started = lines.at(0).split(u'\t');
    const QStringList quit = lines.at(1).split(u'\t');
    const QStringList restarted = lines.at(2).split(u'\t');
    ASSERT_EQ(started.size(), 4);
    ASSERT_EQ(restarted.size(), 4);
    EXPECT_EQ(started.at(2), executable);
    EXPECT_EQ(started.at(3), QString());
    EXPECT_EQ(quit, QStringList({ u"quit"_s, started.at(1) }));
    // A new process, from the same path, told it is a new instance.
    EXPECT_NE(restarted.at(1), started.at(1));
    EXPECT_EQ(restarted.at(2), executable);
    EXPECT_EQ(restarted.at(3), u"-n"_s);
}

} // namespace
