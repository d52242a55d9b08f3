// The test of a remembered cloud folder: the reason read from rclone's error output, and the
// real rclone against a WebDAV account, a missing folder and a server that never answers.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTest>

#include "Platform/PlatformTools.h"
#include "Support/LocalHttpServer.h"
#include "TwoPaneFixture.h"

using namespace Qt::StringLiterals;

namespace
{

// Known phrases are looked for first, whatever their case. Otherwise the last line that isn't
// blank becomes the reason, cut to 140 characters. Output that is empty, blank or not UTF-8 gets a
// fixed text.
TEST(TwoPaneProbeReasonTest, ErrorOutputBecomesAShortReason)
{
    // "é" as e and a combining accent: two code points, one character a reader sees.
    const QString accent = u"e\u0301"_s;
    // With the accented e this makes 140 characters in 141 code units, so the cut must fall behind
    // the accent. Counting code units would tear the accent off its letter.
    const QString line139 = QString(139, u'x');
    // Where two phrases occur, the bucket wins over the denied access. The bytes that aren't UTF-8
    // come with a known phrase, which still must not be recognised.
    const struct {
        const char *name;
        QByteArray error;
        QString reason;
    } rows[] = {
        { "missing folder", "ERROR : : error listing: directory not found", u"folder no longer exists at this path"_s },
        { "any case", "Failed: Directory Not Found\n", u"folder no longer exists at this path"_s },
        { "bucket before access", "AccessDenied then NoSuchBucket", u"S3 bucket missing (check Edit Account → Bucket)"_s },
        { "access", "accessdenied: token", u"permission denied (IAM / token may have expired)"_s },
        { "last line", "first\nsecond line\n\n\n", u"second line"_s },
        { "140 kept", QByteArray("a\n") + QByteArray(140, 'y'), QString(140, u'y') },
        { "141 cut", QByteArray("a\n") + QByteArray(141, 'y'), QString(140, u'y') + u'…' },
        { "cut after a whole accent", "a\n" + (line139 + accent + u"zz"_s).toUtf8(), line139 + accent + u'…' },
        { "140 with an accent inside", (QString(138, u'q') + accent + u'r').toUtf8(), QString(138, u'q') + accent + u'r' },
        { "empty", "", u"rclone refused the listing"_s },
        { "blank", " \n\t\n", u"rclone refused the listing"_s },
        { "not UTF-8", "\xff\xfe directory not found", u"rclone refused the listing"_s },
        { "markup stays text", "<b>bold</b>", u"<b>bold</b>"_s },
    };
    for (const auto &row : rows)
        EXPECT_EQ(TwoPaneWindowModel::probeFailureReason(row.error), row.reason) << row.name;
}

// Ties the lookup of rclone to one path for each test. The override is static and outlives the
// fixture, so TearDown gives the usual candidates back.
class TwoPaneProbeTest : public TwoPaneTest
{
protected:
    void SetUp() override { PlatformTools::setRcloneCandidatesForTesting(QStringList { u"/usr/bin/rclone"_s }); }
    void TearDown() override { PlatformTools::setRcloneCandidatesForTesting(std::nullopt); }
};

TEST_F(TwoPaneProbeTest, RealRcloneTellsUsableMissingAndSilent)
{
    const QString served = folder(u"served"_s);
    ASSERT_TRUE(CloudHome::writeFile(served + u"/Album/a.jpg"_s, "a"));
    WebDavServer server(served);
    ASSERT_TRUE(server.isRunning());
    m_cloud.rclone({ u"config"_s, u"create"_s, u"dav"_s, u"webdav"_s, u"url="_s + server.url(), u"vendor=other"_s });
    // No value means that the folder is usable; a text is the reason why it isn't.
    EXPECT_EQ(awaitFuture(TwoPaneWindowModel::rcloneProbe(u"dav:Album"_s)), std::nullopt);
    EXPECT_EQ(awaitFuture(TwoPaneWindowModel::rcloneProbe(u"dav:"_s)), std::nullopt);
    EXPECT_EQ(awaitFuture(TwoPaneWindowModel::rcloneProbe(u"dav:Gone"_s)), u"folder no longer exists at this path"_s);

    // A server that takes the request and never replies, so only the probe's own time limit can
    // end the listing.
    LocalHttpServer hung;
    LocalHttpServer::Answer never;
    never.hang = true;
    hung.setFallback(never);
    m_cloud.rclone({ u"config"_s, u"create"_s, u"hung"_s, u"webdav"_s, u"url="_s + hung.baseUrl().toString(),
        u"vendor=other"_s });
    QElapsedTimer clock;
    clock.start();
    const std::optional<QString> silent = awaitFuture(TwoPaneWindowModel::rcloneProbe(u"hung:Album"_s));
    EXPECT_EQ(silent, u"rclone refused the listing"_s);
    // The limit ended it, not the server: it asked and was still waiting.
    EXPECT_GE(clock.elapsed(), 4500);
    EXPECT_GE(hung.requestCount(), 1);
}

TEST_F(TwoPaneProbeTest, WithoutRcloneNothingRuns)
{
    // Both ways to rclone are closed: the only candidate doesn't exist, and PATH names an empty
    // folder. With one of them left open, an installed rclone could still be found.
    PlatformTools::setRcloneCandidatesForTesting(QStringList { m_cloud.file(u"none"_s) });
    m_env.set("PATH", folder(u"empty-bin"_s));
    EXPECT_EQ(awaitFuture(TwoPaneWindowModel::rcloneProbe(u"dav:Album"_s)), u"rclone isn't installed"_s);
    // A program that warns and succeeds: usable.
    const QString warns = m_cloud.folder(u"bin"_s) + u"/rclone"_s;
    CloudHome::writeProgram(warns, "#!/bin/sh\necho 'NOTICE: something odd' >&2\nexit 0\n");
    PlatformTools::setRcloneCandidatesForTesting(QStringList { warns });
    // The exit status decides: with 0, the notice on the error output isn't turned into a reason.
    EXPECT_EQ(awaitFuture(TwoPaneWindowModel::rcloneProbe(u"dav:Album"_s)), std::nullopt);
}

} // namespace
