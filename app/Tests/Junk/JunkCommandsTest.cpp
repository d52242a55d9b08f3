#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include "Foundation/InternetDate.h"
#include "Platform/Picture.h"
#include "Platform/UserDefaults.h"
#include "Support/FileChecks.h"
#include "Support/TempHome.h"

using namespace Qt::StringLiterals;

namespace
{

struct ToolRun {
    bool finished = false;
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// One velmora-tool junk process, as a user would start it.
ToolRun junk(const QStringList &arguments)
{
    QProcess process;
    process.start(
        qEnvironmentVariable("VELMORA_BUILD_DIR") + u"/bin/velmora-tool"_s, QStringList { u"junk"_s } + arguments);
    ToolRun run;
    run.finished = process.waitForFinished(120000);
    run.exitCode = process.exitCode();
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

QList<nlohmann::json> listed()
{
    const ToolRun run = junk({ u"list"_s });
    EXPECT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    QList<nlohmann::json> lines;
    for (const QByteArray &line : run.out.split('\n')) {
        if (!line.isEmpty())
            lines.append(nlohmann::json::parse(line.toStdString(), nullptr, false));
    }
    return lines;
}

QString text(const nlohmann::json &object, const char *key)
{
    return object.contains(key) ? QString::fromStdString(object.at(key).get<std::string>()) : QString();
}

TEST(JunkCommandsTest, NotesAndAPictureEndToEnd)
{
    TempHome home;
    const QString state = home.file(u".velmora/state"_s);
    ToolRun run = junk({ u"add-text"_s, u"pinned note"_s, u"--pinned"_s, u"--ttl"_s, u"w1"_s });
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.startsWith("added {")) << run.out.toStdString();
    run = junk({ u"add-text"_s, u"second note / with a slash"_s, u"--ttl"_s, u"w2"_s });
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();

    // The picture takes the default lifetime from the setting.
    ASSERT_TRUE(UserDefaults::shared().setValue(u"JunkDefaultTTL"_s, u"h1"_s));
    const QString picturePath = home.file(u"shot.png"_s);
    {
        QFile file(picturePath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(Picture::filled(900, 300, 0xffcc8800).pngData());
    }
    run = junk({ u"add-image"_s, picturePath });
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();

    const QList<nlohmann::json> lines = listed();
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(text(lines.at(0), "plainText"), u"pinned note"_s);
    EXPECT_TRUE(lines.at(0).at("pinned").get<bool>());
    EXPECT_EQ(text(lines.at(1), "kind"), u"image"_s);
    EXPECT_EQ(text(lines.at(2), "plainText"), u"second note / with a slash"_s);
    EXPECT_EQ(lines.at(1).at("ttlSeconds").get<double>(), 3600);

    const QString pictureID = text(lines.at(1), "id");
    const QString media = state + u"/junk-media/"_s;
    const QString full = media + pictureID + u".png"_s;
    const QString thumb = media + pictureID + u"-thumb.png"_s;
    ASSERT_TRUE(QFileInfo::exists(full));
    ASSERT_TRUE(QFileInfo::exists(thumb));
    const std::optional<Picture> thumbnail = Picture::load(thumb);
    ASSERT_TRUE(thumbnail);
    EXPECT_EQ(thumbnail->width(), 320);
    EXPECT_EQ(FileChecks::modeOf(full), 0600);

    // A moment before the picture's lifetime ends nothing goes; a moment past it, the picture does.
    const std::optional<QDateTime> expiresAt = InternetDate::parse(text(lines.at(1), "expiresAt"));
    ASSERT_TRUE(expiresAt);
    run = junk({ u"purge"_s, u"--now"_s, InternetDate::format(expiresAt->addSecs(-1)) });
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, QByteArray());
    run = junk({ u"purge"_s, u"--now"_s, InternetDate::format(expiresAt->addSecs(1)) });
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, "expired " + pictureID.toUtf8() + "\n");
    EXPECT_FALSE(QFileInfo::exists(full));
    EXPECT_FALSE(QFileInfo::exists(thumb));
    EXPECT_EQ(listed().size(), 2);

    const QString secondID = text(lines.at(2), "id");
    run = junk({ u"remove"_s, secondID.toLower() });
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, "removed " + secondID.toUtf8() + "\n");
    run = junk({ u"remove"_s, secondID });
    EXPECT_EQ(run.out, "no scrap has the id " + secondID.toUtf8() + "\n");
    const QList<nlohmann::json> left = listed();
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(text(left.at(0), "plainText"), u"pinned note"_s);
    EXPECT_EQ(FileChecks::modeOf(state + u"/junk-items.ndjson"_s), 0600);
}

TEST(JunkCommandsTest, ArgumentsThatAreNotIdsLifetimesOrDatesAreRefused)
{
    TempHome home;
    const QStringList rows[] = {
        {},
        { u"bogus"_s },
        { u"list"_s, u"extra"_s },
        { u"add-text"_s },
        { u"add-text"_s, u"a"_s, u"b"_s },
        { u"add-text"_s, u"x"_s, u"--ttl"_s },
        { u"add-text"_s, u"x"_s, u"--ttl"_s, u"1d"_s },
        { u"add-text"_s, u"x"_s, u"--ttl"_s, u"D1"_s },
        { u"add-image"_s },
        { u"remove"_s, u"not-a-uuid"_s },
        { u"remove"_s, u"{0F8FAD5B-D9CB-469F-A165-70867728950E}"_s },
        { u"purge"_s, u"--now"_s, u"yesterday"_s },
        { u"purge"_s, u"--now"_s, u"2025-03-01T09:30:00.5Z"_s },
        { u"purge"_s, u"--later"_s },
    };
    for (const QStringList &arguments : rows) {
        SCOPED_TRACE(arguments.join(u' ').toStdString());
        const ToolRun run = junk(arguments);
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, 64);
        EXPECT_TRUE(run.err.startsWith("junk: ")) << run.err.toStdString();
        EXPECT_EQ(run.err.count('\n'), 1) << run.err.toStdString();
        EXPECT_EQ(run.out, QByteArray());
    }
    // Refused commands leave no trace.
    EXPECT_FALSE(QFileInfo::exists(home.file(u".velmora/state/junk-items.ndjson"_s)));

    const ToolRun notAPicture = junk({ u"add-image"_s, home.file(u"missing.png"_s) });
    EXPECT_EQ(notAPicture.exitCode, 1);
    EXPECT_TRUE(notAPicture.err.startsWith("junk: ")) << notAPicture.err.toStdString();
}

} // namespace
