/*
 * Runs velmora-tool's junk commands as separate processes against a temporary home and checks
 * their output, exit codes and the files they leave. Because every command is a new process,
 * whatever a later one reports must have come through the files under .velmora/state, so an add
 * followed by listed() tests saving and loading together. Commands that stay running, such as
 * watch, copy and hotkeys, go through RunningTool, which gathers their output until the expected
 * lines appear. A test makes its TempHome before it starts the tool or changes UserDefaults, since
 * the settings it writes there are the ones the tool reads.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QProcess>
#include <QScreen>
#include <QTest>

#include <signal.h>
#include <sys/stat.h>

#include "Platform/InternetDate.h"
#include "Platform/Picture.h"
#include "Platform/UserDefaults.h"
#include "Junk/JunkItem.h"
#include "Junk/JunkStore.h"
#include "Support/ClipboardOffer.h"
#include "Support/DriveFixture.h"
#include "RenderedScreenshot.h"
#include "Support/FileChecks.h"
#include "Support/HomeProcesses.h"
#include "Support/LocalHttpServer.h"
#include "Support/RealPointer.h"
#include "Support/StoreFilePlants.h"
#include "Support/TempHome.h"
#include "Support/XClipboard.h"
#include "Support/VelmoraToolRun.h"

using namespace Qt::StringLiterals;

namespace
{

using ToolRun = VelmoraToolRun;

// One velmora-tool junk process, as a user would start it.
ToolRun junk(const QStringList &arguments)
{
    return runVelmoraTool(u"junk"_s, arguments);
}

// Runs the list command and parses each non-empty output line as one JSON object. The parser is
// told not to throw, so a line that is not JSON still adds a discarded value and shows up in the
// size a test checks. The checks inside are EXPECT because gtest's ASSERT macros work only in
// functions that return void.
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

// A missing key gives a null string rather than an exception, so a comparison fails with a
// readable message. A key that holds something other than a string still throws.
QString text(const nlohmann::json &object, const char *key)
{
    return object.contains(key) ? QString::fromStdString(object.at(key).get<std::string>()) : QString();
}

// Follows three scraps through their whole life: added, listed in order, expired, removed. Every
// step reads the result of the one before, so the order of the commands matters.
TEST(JunkCommandsTest, NotesAndAPictureEndToEnd)
{
    TempHome home;
    const QString state = home.file(u".velmora/state"_s);
    ToolRun run = junk({ u"add-text"_s, u"pinned note"_s, u"--pinned"_s, u"--ttl"_s, u"w1"_s });
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.startsWith("added {")) << run.out.toStdString();
    // JSON allows a slash to be written plain or escaped; the parsed text must come back the same
    // either way.
    run = junk({ u"add-text"_s, u"second note / with a slash"_s, u"--ttl"_s, u"w2"_s });
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();

    // The picture takes the default lifetime from the setting.
    ASSERT_TRUE(UserDefaults::shared().setValue(u"JunkDefaultTTL"_s, u"h1"_s));
    const QString picturePath = home.file(u"shot.png"_s);
    {
        // The inner scope closes the file, so its bytes are on disk before the tool opens it.
        QFile file(picturePath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(Picture::filled(900, 300, 0xffcc8800).pngData());
    }
    run = junk({ u"add-image"_s, picturePath });
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();

    const QList<nlohmann::json> lines = listed();
    // ASSERT rather than EXPECT, because the lines below index into the list. The pinned note
    // comes first although it is the oldest; the rest follow newest first, so the picture stands
    // before the second note.
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(text(lines.at(0), "plainText"), u"pinned note"_s);
    EXPECT_TRUE(lines.at(0).at("pinned").get<bool>());
    EXPECT_EQ(text(lines.at(1), "kind"), u"image"_s);
    EXPECT_EQ(text(lines.at(2), "plainText"), u"second note / with a slash"_s);
    // No --ttl was given for the picture, so its 3600 seconds can only come from the h1 stored in
    // the setting above.
    EXPECT_EQ(lines.at(1).at("ttlSeconds").get<double>(), 3600);

    // The scrap's id is the stem of both file names, the full picture and its thumbnail.
    const QString pictureID = text(lines.at(1), "id");
    const QString media = state + u"/junk-media/"_s;
    const QString full = media + pictureID + u".png"_s;
    const QString thumb = media + pictureID + u"-thumb.png"_s;
    ASSERT_TRUE(QFileInfo::exists(full));
    ASSERT_TRUE(QFileInfo::exists(thumb));
    const std::optional<Picture> thumbnail = Picture::load(thumb);
    ASSERT_TRUE(thumbnail);
    // The source picture is 900 pixels wide, so a width of 320 shows that the thumbnail was scaled
    // down and is not a copy.
    EXPECT_EQ(thumbnail->width(), 320);
    // Mode 0600 lets only the owner read and write the file.
    EXPECT_EQ(FileChecks::modeOf(full), 0600);

    // A moment before the picture's lifetime ends nothing goes; a moment past it, the picture does.
    const std::optional<QDateTime> expiresAt = InternetDate::parse(text(lines.at(1), "expiresAt"));
    ASSERT_TRUE(expiresAt);
    // Passing the time with --now avoids waiting an hour. One second on either side of the expiry
    // keeps the test away from the exact moment, so it does not depend on how equality is treated.
    run = junk({ u"purge"_s, u"--now"_s, InternetDate::format(expiresAt->addSecs(-1)) });
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, QByteArray());
    run = junk({ u"purge"_s, u"--now"_s, InternetDate::format(expiresAt->addSecs(1)) });
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, "expired " + pictureID.toUtf8() + "\n");
    EXPECT_FALSE(QFileInfo::exists(full));
    EXPECT_FALSE(QFileInfo::exists(thumb));
    // The pinned note and the w2 note remain: an hour after the start neither is due.
    EXPECT_EQ(listed().size(), 2);

    const QString secondID = text(lines.at(2), "id");
    // An id typed in lower case still finds its scrap, and the reply spells it as list did.
    run = junk({ u"remove"_s, secondID.toLower() });
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, "removed " + secondID.toUtf8() + "\n");
    // The same id is now unknown to a fresh process, which shows that the first removal reached
    // the file.
    run = junk({ u"remove"_s, secondID });
    EXPECT_EQ(run.out, "no scrap has the id " + secondID.toUtf8() + "\n");
    const QList<nlohmann::json> left = listed();
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(text(left.at(0), "plainText"), u"pinned note"_s);
    EXPECT_EQ(FileChecks::modeOf(state + u"/junk-items.ndjson"_s), 0600);
}

// A note whose save cannot reach a full disk says so and fails; it is not reported as added
// and then missing at the next start.
TEST(JunkCommandsTest, ANoteThatCannotBeSavedOnAFullDiskSaysSo)
{
    TempHome home;
    // The small drive is mounted over .velmora alone, so filling it starves the tool's files and
    // leaves the rest of the home writable.
    DriveFixture disk({ .mountPath = home.file(u".velmora"_s), .sizeMiB = 8 });
    VELMORA_REQUIRE_DRIVE(disk);
    ToolRun run = junk({ u"add-text"_s, u"first note"_s });
    // This note is saved while there is room, so the list at the end can show that a failed save
    // leaves the earlier contents intact.
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    {
        QFile fill(home.file(u".velmora/fill"_s));
        ASSERT_TRUE(fill.open(QIODevice::WriteOnly));
        // Writes 65536 bytes at a time until the drive refuses. The flush is part of the condition
        // because QFile buffers: a write alone could report success for bytes that never reached
        // the disk.
        const QByteArray block(1 << 16, 'f');
        while (fill.write(block) == block.size() && fill.flush()) {
        }
    }
    run = junk({ u"add-text"_s, QString(20000, u'n') });
    EXPECT_EQ(run.exitCode, 1) << run.out.toStdString();
    EXPECT_FALSE(run.out.contains("added")) << run.out.toStdString();
    EXPECT_TRUE(run.err.contains("the scrap was not saved")) << run.err.toStdString();
    // The store must still be readable and hold just the first note: neither emptied by the failed
    // save nor holding part of the new one.
    const QList<nlohmann::json> lines = listed();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(text(lines.at(0), "plainText"), u"first note"_s);
}

// A picture whose save cannot reach a full disk says why: the disk is full, not that the media
// folder is something else.
TEST(JunkCommandsTest, APictureThatCannotBeSavedOnAFullDiskSaysTheDiskIsFull)
{
    // The picture is written before the drive is mounted and lies outside it, so the tool can read
    // its source even when the drive is full.
    TempHome home;
    const QString picturePath = home.file(u"shot.png"_s);
    {
        QFile file(picturePath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(Picture::filled(300, 200, 0xff3366aa).pngData());
    }
    DriveFixture disk({ .mountPath = home.file(u".velmora"_s), .sizeMiB = 8 });
    VELMORA_REQUIRE_DRIVE(disk);
    // The state folder is made while there is still room, so the failure under test does not come
    // from creating it.
    ASSERT_TRUE(QDir().mkpath(home.file(u".velmora/state"_s)));
    {
        QFile fill(home.file(u".velmora/fill"_s));
        ASSERT_TRUE(fill.open(QIODevice::WriteOnly));
        const QByteArray block(1 << 16, 'f');
        while (fill.write(block) == block.size() && fill.flush()) {
        }
        // Single bytes use up what a whole block could not. A one-colour picture compresses to
        // very little, so even a small remainder might have been enough to save it.
        QByteArray byte(1, 'f');
        while (fill.write(byte) == 1 && fill.flush()) {
        }
    }
    const ToolRun run = junk({ u"add-image"_s, picturePath });
    EXPECT_EQ(run.exitCode, 1) << run.out.toStdString();
    EXPECT_FALSE(run.out.contains("added")) << run.out.toStdString();
    // This is the system's own text for ENOSPC, so the real cause has to travel from the failed
    // write up to the message.
    EXPECT_TRUE(run.err.contains("No space left on device")) << run.err.toStdString();
    EXPECT_FALSE(run.err.contains("not a folder of its own")) << run.err.toStdString();
}

// A note that does not fit beside the pinned scraps that fill the store's file to its bound is
// not kept there: the command says so and fails rather than print "added" for a note the next
// start will not have.
TEST(JunkCommandsTest, ANoteLeftOutOfAFullStoreSaysItWasNotKept)
{
    TempHome home;
    ASSERT_TRUE(QDir().mkpath(home.file(u".velmora/state"_s)));
    QByteArray bytes;
    // Builds one stored line with the item's own toLine(), so the planted file has the form the
    // tool reads. The age in minutes gives each scrap its own creation time. If toLine() gives
    // nothing, only a newline is returned.
    const auto lineOf = [](const QString &text, int minutesAgo) {
        JunkItem item;
        item.id = QUuid::createUuid();
        item.kind = JunkKind::Text;
        item.plainText = text;
        item.source = JunkSource::Manual;
        item.createdAt = QDateTime::currentDateTimeUtc().addSecs(-60 * minutesAgo);
        item.setTTL(JunkTTL::defaultLifetime());
        item.pinned = true;
        return item.toLine().value_or(QByteArray()) + '\n';
    };
    // Thirty-two pinned scraps of a million characters each, aged 10 to 41 minutes.
    for (int i = 0; i < 32; ++i)
        bytes += lineOf(QString(1000000, u'p'), 10 + i);
    // One more pinned scrap leaves some 60 KB below the bound, less than the note needs.
    const qsizetype overhead = lineOf(QString(), 100).size();
    bytes += lineOf(QString(JunkStore::kMaxFileBytes - bytes.size() - overhead - 60000, u'q'), 100);
    ASSERT_LT(bytes.size(), JunkStore::kMaxFileBytes);
    {
        QFile store(home.file(u".velmora/state/junk-items.ndjson"_s));
        ASSERT_TRUE(store.open(QIODevice::WriteOnly));
        // A short write would leave more room than planned and let the note fit, so the full
        // length is checked.
        ASSERT_EQ(store.write(bytes), bytes.size());
    }
    // The text is 120005 characters long, about twice the room that is left.
    const QString note = u"note "_s + QString(120000, u'n');
    const ToolRun run = junk({ u"add-text"_s, note });
    // Only the first 200 bytes go into a failure message, since the output could otherwise carry
    // the whole note.
    EXPECT_EQ(run.exitCode, 1) << run.out.left(200).toStdString();
    EXPECT_FALSE(run.out.contains("added")) << run.out.left(200).toStdString();
    EXPECT_TRUE(run.err.contains("the scrap was not kept")) << run.err.toStdString();
    QFile store(home.file(u".velmora/state/junk-items.ndjson"_s));
    ASSERT_TRUE(store.open(QIODevice::ReadOnly));
    const QByteArray after = store.readAll();
    // One newline for each planted scrap, 32 plus 1: nothing was added, and no pinned scrap was
    // dropped to make room.
    EXPECT_EQ(after.count('\n'), 33);
    EXPECT_FALSE(after.contains(note.left(1000).toUtf8()));
}

// Each row is wrong in a way that can be seen from the arguments alone, so the command must stop
// before it touches the store.
TEST(JunkCommandsTest, ArgumentsThatAreNotIdsLifetimesOrDatesAreRefused)
{
    TempHome home;
    // The rows cover a missing or unknown verb, too few or too many arguments, an option without
    // its value, and values in a near-miss form. Lifetimes put a lower-case letter before the
    // number, as in w1, so 1d and D1 both fail. An id in braces is refused although QUuid can
    // parse one, and so is a date with fractions of a second.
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
        // 64 is the conventional exit code for wrong usage (EX_USAGE). The explanation is exactly
        // one line on standard error, and standard output stays empty for scripts that read it.
        EXPECT_EQ(run.exitCode, 64);
        EXPECT_TRUE(run.err.startsWith("junk: ")) << run.err.toStdString();
        EXPECT_EQ(run.err.count('\n'), 1) << run.err.toStdString();
        EXPECT_EQ(run.out, QByteArray());
    }
    // Refused commands leave no trace.
    EXPECT_FALSE(QFileInfo::exists(home.file(u".velmora/state/junk-items.ndjson"_s)));

    // Here the arguments are well formed and the file is what is missing, so the exit code is 1
    // and not 64.
    const ToolRun notAPicture = junk({ u"add-image"_s, home.file(u"missing.png"_s) });
    EXPECT_EQ(notAPicture.exitCode, 1);
    EXPECT_TRUE(notAPicture.err.startsWith("junk: ")) << notAPicture.err.toStdString();
}

// What stands in the store file's place and is not the store's own file is never read: a
// FIFO does not block, a link is not followed (another user's scraps would show and be copied
// in), a file past the size bound is not read. The first save moves it aside, unchanged.
TEST(JunkCommandsTest, AStoreFileThatIsNotTheStoresOwnIsNeitherReadNorWrittenThrough)
{
    using Plant = StoreFilePlant;
    // Every case gets a fresh home, so a file moved aside in one case cannot be counted in the
    // next.
    for (const StoreFilePlantCase &c : kStoreFilePlants) {
        SCOPED_TRACE(c.name);
        TempHome home;
        const QString state = home.file(u".velmora/state"_s);
        const QString store = state + u"/junk-items.ndjson"_s;
        const QString theirs = home.file(u"other-user/junk-items.ndjson"_s);
        // The tool itself writes this store before it is moved away, so its contents are valid.
        // Had the tool read them through the planted file, "their note" would appear in the list.
        ASSERT_EQ(junk({ u"add-text"_s, u"their note"_s }).exitCode, 0);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(theirs).path()));
        ASSERT_TRUE(QFile::rename(store, theirs));
        const QByteArray theirBytes = FileChecks::contentOf(theirs);
        switch (c.plant) {
        case Plant::Fifo:
            // Opening a FIFO for reading normally blocks until something opens it for writing, and
            // nothing here does.
            ASSERT_EQ(::mkfifo(QFile::encodeName(store).constData(), 0600), 0);
            break;
        case Plant::Link:
            // The link is made at the store's path and points to the other user's file.
            ASSERT_TRUE(QFile::link(theirs, store));
            break;
        case Plant::PastTheSizeBound: {
            // A readable scrap first, then sparse to one byte past the bound.
            ASSERT_TRUE(QFile::copy(theirs, store));
            QFile file(store);
            // ReadWrite keeps the copied scrap; opening with WriteOnly alone would empty the file
            // first.
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            ASSERT_TRUE(file.resize(JunkStore::kMaxFileBytes + 1));
            break;
        }
        }
        // The 30-second limit turns a blocked open into a failed check instead of a test that
        // never ends.
        const ToolRun list = runVelmoraTool(u"junk"_s, { u"list"_s }, 30000);
        ASSERT_TRUE(list.finished) << "junk list blocked";
        EXPECT_EQ(list.exitCode, 0) << list.err.toStdString();
        // The planted file counts as an empty store, not as an error: exit code 0 and no lines.
        EXPECT_EQ(list.out, QByteArray());
        const ToolRun added = runVelmoraTool(u"junk"_s, { u"add-text"_s, u"my note"_s }, 30000);
        ASSERT_TRUE(added.finished) << "junk add-text blocked";
        EXPECT_EQ(added.exitCode, 0) << added.err.toStdString();
        const QList<nlohmann::json> lines = listed();
        ASSERT_EQ(lines.size(), 1);
        EXPECT_EQ(text(lines.at(0), "plainText"), u"my note"_s);
        // The save must put an ordinary file at the path. isFile() follows links, so the link
        // check is needed as well.
        EXPECT_TRUE(QFileInfo(store).isFile() && !QFileInfo(store).isSymLink());
        EXPECT_EQ(FileChecks::contentOf(theirs), theirBytes);
        // QDir leaves out FIFOs unless System is asked for, so without that flag the first case
        // would find nothing. Exactly one entry means that the later commands moved nothing else
        // aside.
        const QStringList aside =
            QDir(state).entryList({ u"junk-items.ndjson.unreadable-*"_s }, QDir::AllEntries | QDir::System);
        ASSERT_EQ(aside.size(), 1);
        const QFileInfo kept(state + u'/' + aside[0]);
        // The link itself was renamed and still points to the same target; the target was not
        // moved.
        if (c.plant == Plant::Link)
            EXPECT_EQ(kept.symLinkTarget(), theirs);
        if (c.plant == Plant::PastTheSizeBound)
            EXPECT_EQ(kept.size(), JunkStore::kMaxFileBytes + 1);
    }
}

// A velmora-tool junk process left running while the test acts as the user.
class RunningTool
{
public:
    explicit RunningTool(const QStringList &arguments)
    {
        // Standard error goes straight to the test's own, so only standard output is gathered in
        // m_out. The start is not waited for: a tool that fails to start shows up as a
        // waitForLines() that times out.
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(qEnvironmentVariable("VELMORA_BUILD_DIR") + u"/bin/velmora-tool"_s,
            QStringList { u"junk"_s } + arguments);
    }
    ~RunningTool()
    {
        // Matters when a failed ASSERT leaves the test early. The tool is declared after the
        // TempHome and so is destroyed first, which ends the process before its home goes away.
        m_process.kill();
        m_process.waitForFinished(10000);
    }

    // Waits until the output holds `count` lines that begin with `prefix`.
    bool waitForLines(const QByteArray &prefix, int count)
    {
        // qWaitFor runs the event loop, which QProcess needs to receive output. The count covers
        // everything printed since the start, not since the last call, so successive waits ask for
        // 1, then 2. A line can match before its end has arrived.
        return QTest::qWaitFor(
            [&] {
                m_out += m_process.readAllStandardOutput();
                return linesStartingWith(prefix).size() >= count;
            },
            30000);
    }
    QList<QByteArray> linesStartingWith(const QByteArray &prefix) const
    {
        QList<QByteArray> lines;
        for (const QByteArray &line : m_out.split('\n')) {
            if (line.startsWith(prefix))
                lines.append(line);
        }
        return lines;
    }
    // Asks it to end as a user's Ctrl-C would; its exit status.
    int stop()
    {
        // Gives -1 when the process does not end within 30 seconds or is ended by the signal
        // itself. A result of 0 therefore shows that the tool caught SIGTERM and shut down on its
        // own terms.
        HomeProcesses::signalChild(m_process, SIGTERM);
        if (!QTest::qWaitFor([&] { return m_process.state() == QProcess::NotRunning; }, 30000))
            return -1;
        // Lines printed just before the exit are still in the pipe and are collected here, so
        // counts taken after stop() are complete.
        m_out += m_process.readAllStandardOutput();
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }

private:
    QProcess m_process;
    QByteArray m_out;
};

// Copies a link and then the same screenshot from two separate clipboard owners, and expects two
// scraps, not three.
TEST(JunkCommandsTest, AWatchKeepsALinkAndOneOfTwoEqualScreenshotsAndCopiesTheLinkBack)
{
    if (const auto missing = XClipboard::missing())
        GTEST_SKIP() << *missing;
    TempHome home;
    // Something on the screen to take a picture of.
    QLabel window(u"Zozi Zore end-to-end"_s);
    window.setStyleSheet(u"background: #204060; color: white; font-size: 28px; padding: 40px;"_s);
    window.show();
    // Grabbing the screen before the window is drawn could miss it.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QString screenshot = home.file(u"screenshot.png"_s);
    ASSERT_TRUE(QGuiApplication::primaryScreen()->grabWindow(0).save(screenshot, "PNG"));
    ASSERT_TRUE(Picture::load(screenshot).has_value());

    RunningTool watch({ u"watch"_s });
    // The first copy waits until the tool says it is watching, so that the change happens under
    // its eyes.
    ASSERT_TRUE(watch.waitForLines("watching", 1));
    ASSERT_TRUE(XClipboard::copy("https://example.com/docs/clipboard"));
    ASSERT_TRUE(watch.waitForLines("added ", 1));
    {
        // The scope ends this offer before the next one starts, so the equal picture arrives as a
        // new clipboard change with a new owner.
        ClipboardOffer viewer({ u"image/png=@"_s + screenshot });
        ASSERT_TRUE(viewer.isOffering());
        ASSERT_TRUE(watch.waitForLines("added ", 2));
    }
    {
        ClipboardOffer otherViewer({ u"image/png=@"_s + screenshot });
        ASSERT_TRUE(otherViewer.isOffering());
        // The third change is seen, and makes nothing.
        ASSERT_TRUE(watch.waitForLines("change ", 3));
    }
    EXPECT_EQ(watch.stop(), 0);
    EXPECT_EQ(watch.linesStartingWith("added ").size(), 2);

    const QList<nlohmann::json> lines = listed();
    ASSERT_EQ(lines.size(), 2);
    // Newest first: the screenshot, then the link.
    EXPECT_EQ(text(lines.at(0), "kind"), u"image"_s);
    const std::optional<Picture> kept
        = Picture::load(home.file(u".velmora/state/junk-media/"_s + text(lines.at(0), "mediaFile")));
    ASSERT_TRUE(kept.has_value());
    // Comparing pixels rather than file bytes lets the store encode the PNG in its own way.
    EXPECT_EQ(kept->pixelDigest(), Picture::load(screenshot)->pixelDigest());
    const std::optional<JunkItem> link = JunkItem::fromJson(lines.at(1), QDateTime::currentDateTimeUtc());
    ASSERT_TRUE(link.has_value());
    EXPECT_TRUE(link->isLink());
    EXPECT_EQ(link->source, JunkSource::Clipboard);

    // Under X11 the program that owns the clipboard hands out its contents on request, so the tool
    // has to stay alive while the paste below asks for them.
    RunningTool copy({ u"copy"_s, JunkItem::idText(link->id), u"--hold"_s, u"60"_s });
    ASSERT_TRUE(copy.waitForLines("copied ", 1));
    EXPECT_EQ(XClipboard::paste(), QByteArray("https://example.com/docs/clipboard"));
    EXPECT_EQ(copy.stop(), 0);
}

// The offscreen platform is set for the child process alone, so the test's own display does not
// matter. The command has to end by itself with exit code 1.
TEST(JunkCommandsTest, WithoutAnXDisplayTheShortcutsAreNotAvailable)
{
    TempHome home;
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    process.setProcessEnvironment(environment);
    process.start(qEnvironmentVariable("VELMORA_BUILD_DIR") + u"/bin/velmora-tool"_s,
        { u"junk"_s, u"hotkeys"_s });
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 1);
    const QString err = QString::fromUtf8(process.readAllStandardError());
    // The general message appears once, not once per shortcut, while the lines checked below name
    // every shortcut that failed. One failure must not keep the others from being tried.
    EXPECT_EQ(err.count(u"global hot keys are not available on this system"_s), 1) << err.toStdString();
    for (const QString &line : { u"GlobalHotKey: RegisterEventHotKey failed (-1) for Super+Space"_s,
             u"JunkHotKeys: RegisterEventHotKey failed (-1) for Super+Shift+J id=1"_s,
             u"JunkHotKeys: RegisterEventHotKey failed (-1) for Super+Shift+C id=2"_s,
             u"JunkHotKeys: RegisterEventHotKey failed (-1) for Super+Shift+N id=3"_s,
             u"JunkHotKeys: RegisterEventHotKey failed (-1) for Super+Shift+D id=4"_s })
        EXPECT_TRUE(err.contains(line)) << line.toStdString();
}

TEST(JunkCommandsTest, TheHotKeysVerbPrintsTheActionsThatFire)
{
    if (const auto missing = RealPointer::missing())
        GTEST_SKIP() << *missing;
    TempHome home;
    RunningTool keys({ u"hotkeys"_s });
    // Five lines: Super+Space and the four numbered shortcuts named in the test above. A key
    // pressed before they are registered would not reach the tool.
    ASSERT_TRUE(keys.waitForLines("registered ", 5));
    ASSERT_TRUE(RealPointer::xdotool({ u"key"_s, u"super+shift+n"_s }));
    ASSERT_TRUE(keys.waitForLines("new note", 1));
    ASSERT_TRUE(RealPointer::xdotool({ u"key"_s, u"super+space"_s }));
    ASSERT_TRUE(keys.waitForLines("apps", 1));
    EXPECT_EQ(keys.stop(), 0);
}

// A screenshot of a till receipt, at a laptop screen's size.
QString renderReceipt(const QString &path)
{
    // The path is returned even if rendering fails, so the call can stand directly in an argument
    // list; the failure is still recorded here.
    EXPECT_TRUE(renderScreenshot(path,
        { u"HARBOUR CAFE"_s, u"Table 4"_s, u"Cappuccino 3.20"_s, u"Croissant 2.10"_s, u"Total 5.30"_s },
        QSize(1440, 900), 30));
    return path;
}

QStringList idsIn(const QByteArray &out)
{
    QStringList ids;
    for (const QByteArray &line : out.split('\n')) {
        // An id without braces is 36 characters, 32 hex digits and 4 hyphens, and each result line
        // starts with one.
        if (!line.isEmpty())
            ids.append(QString::fromUtf8(line.left(36)));
    }
    return ids;
}

// Takes the id from the JSON that follows the word "added". If the command printed no object, the
// parse throws and the test fails there.
QString addedID(const ToolRun &run)
{
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    const qsizetype start = run.out.indexOf('{');
    return text(nlohmann::json::parse(run.out.mid(start).toStdString()), "id");
}

TEST(JunkCommandsTest, AWordInsideAScreenshotFindsItAndMeaningFindsANote)
{
    TempHome home;
    const QString index = home.file(u".velmora/state/junk-search-index.json"_s);
    const QString receipt = addedID(junk({ u"add-image"_s, renderReceipt(home.file(u"receipt.png"_s)) }));
    const QString car = addedID(junk({ u"add-text"_s, u"Parked the car on level 3"_s }));
    // Nothing below searches for this note; it is there so that a search returning too much is
    // noticed.
    const QString bread = addedID(junk({ u"add-text"_s, u"banana bread recipe"_s }));

    ToolRun run = junk({ u"reindex"_s });
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.startsWith((receipt + u' ').toUtf8())) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("Cappuccino")) << run.out.toStdString();
    EXPECT_EQ(FileChecks::modeOf(index), 0600);
    // Both the bytes and the time are kept, because writing the same index again would leave the
    // bytes equal and change only the time.
    const QByteArray written = FileChecks::contentOf(index);
    const QDateTime writtenAt = QFileInfo(index).lastModified();

    run = junk({ u"search"_s, u"cappuccino"_s });
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(idsIn(run.out), QStringList { receipt }) << run.out.toStdString();
    // Found again by a new process without reading the picture again: the file is untouched.
    EXPECT_EQ(FileChecks::contentOf(index), written);
    EXPECT_EQ(QFileInfo(index).lastModified(), writtenAt);

    // The word stands in no scrap, so the plain search finds nothing. With --smart the note about
    // the car is found by meaning, and the bread recipe must stay out.
    run = junk({ u"search"_s, u"automobile"_s });
    EXPECT_EQ(idsIn(run.out), QStringList());
    run = junk({ u"search"_s, u"--smart"_s, u"automobile"_s });
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(idsIn(run.out), QStringList { car }) << run.out.toStdString();
    // The query is blank, so the filters alone choose: of today's three scraps only the picture is
    // media.
    run = junk({ u"search"_s, u"--filter"_s, u"media"_s, u"--date"_s, u"today"_s, u" "_s });
    EXPECT_EQ(idsIn(run.out), QStringList { receipt });
    // Filter names are matched by case, and an unknown one counts as wrong usage.
    run = junk({ u"search"_s, u"--filter"_s, u"Media"_s, u"x"_s });
    EXPECT_EQ(run.exitCode, 64);
    EXPECT_FALSE(bread.isEmpty());
}

TEST(JunkCommandsTest, AScrapIsSentToTheNoteServiceOnThisMachineOnly)
{
    TempHome home;
    LocalHttpServer server;
    ASSERT_TRUE(UserDefaults::shared().setValue(u"JunkAssistantEnabled"_s, true));
    ASSERT_TRUE(UserDefaults::shared().setValue(u"JunkAssistantEndpoint"_s, server.url(u"/api/notes"_s).toString()));
    // The spaces and the newline around the text must be gone in what is sent below, and the w1
    // lifetime must arrive there as 7 days.
    const QString note = addedID(junk({ u"add-text"_s, u"  call the plumber \n"_s, u"--ttl"_s, u"w1"_s }));
    // Requests with no queued answer get 404. The ping still reports the service as available, so
    // an answer is enough and success is not required.
    server.setFallback({ .status = 404 });
    ToolRun run = junk({ u"penwick"_s, u"ping"_s });
    EXPECT_EQ(run.out, "available\n");
    server.enqueue({ .status = 201 });
    run = junk({ u"penwick"_s, u"send"_s, note });
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, "sent\n");
    // The ping is request 0 and the send is request 1, which is why the body is read from index 1.
    ASSERT_EQ(server.requestCount(), 2);
    EXPECT_EQ(nlohmann::json::parse(server.requests()[1].body.toStdString()),
        (nlohmann::json { { "text", "call the plumber" }, { "ttlDays", 7 } }));

    // The host name begins with localhost but is a different host, on the same port as the test
    // server. Both commands must give up, and the server's count must stay at 2.
    ASSERT_TRUE(UserDefaults::shared().setValue(
        u"JunkAssistantEndpoint"_s, u"http://localhost.invalid:%1/api/notes"_s.arg(server.port())));
    EXPECT_EQ(junk({ u"penwick"_s, u"ping"_s }).out, "unavailable\n");
    EXPECT_EQ(junk({ u"penwick"_s, u"send"_s, note }).out, "not sent\n");
    EXPECT_EQ(server.requestCount(), 2);
}

} // namespace
