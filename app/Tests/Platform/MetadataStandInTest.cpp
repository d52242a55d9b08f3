/*
 * Runs the mdls, mdimport, lsregister and open tools as child processes and checks their output,
 * their exit codes and the JSON store they share in a temporary home. A test builds bundles with
 * FixtureApp, may seed the store, runs a tool through runTool and reads the result back with
 * storedItems. Applications started by launch go on running after open returns, so their pids are
 * collected and killed in TearDown. The store is keyed by real paths, which is why several checks
 * go through links.
 */
#include <csignal>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

#include "Platform/PlatformTools.h"
#include "Support/FixtureApp.h"
#include "Support/HomeProcesses.h"
#include "Support/TempHome.h"
#include "Support/TreeFiles.h"

using namespace Qt::StringLiterals;

namespace
{

// A status of -1 means the tool did not start or did not end in time, and -2 that it crashed;
// otherwise it is the exit code. The output stays as raw bytes because mdls can print a NUL
// between values.
struct ToolRun {
    int status = -1;
    QByteArray out;
    QString err;
};

ToolRun runTool(Tool tool, const QStringList &args)
{
    QProcess process;
    process.start(PlatformTools::path(tool), args);
    ToolRun run;
    // Also false when the program could not be started. A child that is still running is killed
    // when the local QProcess goes out of scope.
    if (!process.waitForFinished(30000))
        return run;
    // An exit code means nothing after a crash, so -2 keeps a crash from passing as an expected 0
    // or 1.
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    run.out = process.readAllStandardOutput();
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

class MetadataStandInTest : public ::testing::Test
{
protected:
    // GoogleTest destroys the fixture only after this has run, so the temporary home still exists
    // while the signals go out.
    void TearDown() override
    {
        // A launched application that has ended since gave its pid back.
        for (const qint32 pid : m_launched)
            HomeProcesses::signal(pid, SIGKILL, m_home.path());
    }

    QString storePath() const
    {
        return m_home.file(u".local/share/Velmora/metadata.json"_s);
    }
    // Replaces the whole store, so it has to come before any tool run whose entries matter. A
    // failed ASSERT leaves only this helper and not the test that called it; the same holds for
    // launch.
    void seed(const QJsonObject &items)
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(storePath()).absolutePath()));
        ASSERT_TRUE(TreeFiles::writeFile(
            storePath(), QJsonDocument(QJsonObject { { u"format"_s, 1 }, { u"items"_s, items } }).toJson(), 0600));
    }
    // A missing file and one that does not parse both give an empty object, so absence of an entry
    // alone does not prove that the store was readable.
    QJsonObject storedItems() const
    {
        QFile file(storePath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(file.readAll()).object().value(u"items"_s).toObject();
    }
    // The path given to open may be a link, while the marker is that of the bundle itself. The
    // marker is cleared first, so that one left by an earlier start is not taken for this one.
    void launch(const FixtureApp &app, const QString &through)
    {
        app.clearMarker();
        const ToolRun run = runTool(Tool::Open, { through });
        ASSERT_EQ(run.status, 0) << run.err.toStdString();
        const std::optional<qint32> pid = app.waitUntilStarted();
        ASSERT_TRUE(pid.has_value());
        m_launched.push_back(*pid);
    }

    TempHome m_home;
    std::vector<qint32> m_launched;
};

// Accepts only the complete form, such as "2024-05-01 12:00:00 +0000", and only within an hour of
// now in either direction. The first 19 characters hold the date and time, and the expression
// checks the offset after them.
bool isRecentDate(const QByteArray &text)
{
    static const QRegularExpression form(u"^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d \\+0000$"_s);
    const QDateTime when = QDateTime::fromString(QString::fromLatin1(text).left(19), u"yyyy-MM-dd HH:mm:ss"_s);
    // The parsed value counts as local time, so its date and time are put together again as UTC.
    // Without that, a machine two hours off UTC would see a difference of 7200 seconds and fail
    // the limit of 3600.
    return form.match(QString::fromLatin1(text)).hasMatch() && when.isValid()
        && qAbs(QDateTime(when.date(), when.time(), Qt::UTC).secsTo(QDateTime::currentDateTimeUtc())) < 3600;
}

// Outputs and exit codes of mdls and mdimport over a seeded store, launches through open (also
// through a link to a copy elsewhere), identifiers read live through links, and paths that do
// not resolve.
TEST_F(MetadataStandInTest, AnswerAsOneTable)
{
    const QString apps = m_home.file(u"Applications"_s);
    const QString drive = m_home.file(u"drive"_s);
    ASSERT_TRUE(QDir().mkpath(apps) && QDir().mkpath(drive));
    const FixtureApp seeded(apps, u"Seeded"_s, u"com.example.seeded"_s);
    // The quotes in the identifier have to come out escaped when mdls prints it without -raw.
    const FixtureApp never(apps, u"Never"_s, u"com.example.\"never\""_s);
    const FixtureApp launched(apps, u"Launched"_s, u"com.example.launched"_s);
    // This bundle lies outside Applications and is reached there only through the link made below,
    // so reading and recording both have to follow it.
    const FixtureApp moved(drive, u"Moved"_s, u"com.example.moved"_s);
    FixtureApp::Options binary;
    binary.name = u"Binary"_s;
    binary.identifier = u"com.example.binary"_s;
    binary.infoFormat = PropertyList::Format::Binary;
    const FixtureApp binaryApp(apps, binary);
    for (const FixtureApp *app : { &seeded, &never, &launched, &moved, &binaryApp })
        ASSERT_TRUE(app->isValid());
    const QString link = apps + u"/Moved.app"_s;
    ASSERT_TRUE(TreeFiles::makeLink(moved.path(), link));
    ASSERT_TRUE(TreeFiles::makeLink(m_home.file(u"gone.app"_s), apps + u"/Broken.app"_s));
    ASSERT_TRUE(QDir().mkpath(apps + u"/Plain"_s));
    // The second key is no path and its date is no date. Such an entry must not keep the tools
    // from using the rest of the store.
    seed({ { seeded.path(), QJsonObject { { u"lastUsedDate"_s, u"2024-05-01 12:00:00 +0000"_s } } },
        { u"not a path"_s, QJsonObject { { u"lastUsedDate"_s, u"x"_s } } } });

    // Both launches have to come before the table, whose "<recent>" rows depend on the dates they
    // record. The bundle called never is not launched and so shows (null).
    launch(launched, launched.path());
    launch(moved, link);

    const QString date = u"kMDItemLastUsedDate"_s;
    const QString id = u"kMDItemCFBundleIdentifier"_s;
    // With -raw a value comes without its name and line feed, and two values are parted by a NUL.
    // That row gives its length outright, 18 + 1 + 25 = 44, because a QByteArray made from a plain
    // C string would stop at the NUL. The argument after "--" starts with a dash and is still
    // taken as a path, so its row fails because nothing is there.
    const struct {
        Tool tool;
        QStringList args;
        int status;
        QByteArray out; // "<recent>": a date of the last hour
    } cases[] = {
        { Tool::Mdls, { u"-name"_s, date, u"-raw"_s, seeded.path() }, 0, "2024-05-01 12:00:00 +0000" },
        { Tool::Mdls, { u"-name"_s, date, seeded.path() }, 0, "kMDItemLastUsedDate = 2024-05-01 12:00:00 +0000\n" },
        { Tool::Mdls, { u"-name"_s, date, u"-raw"_s, never.path() }, 0, "(null)" },
        { Tool::Mdls, { u"-name"_s, date, never.path() }, 0, "kMDItemLastUsedDate = (null)\n" },
        { Tool::Mdls, { u"-name"_s, date, u"-raw"_s, launched.path() }, 0, "<recent>" },
        { Tool::Mdls, { u"-name"_s, date, u"-raw"_s, link }, 0, "<recent>" },
        { Tool::Mdls, { u"-name"_s, date, u"-raw"_s, moved.path() }, 0, "<recent>" },
        { Tool::Mdls, { u"-name"_s, id, seeded.path() }, 0, "kMDItemCFBundleIdentifier = \"com.example.seeded\"\n" },
        { Tool::Mdls, { u"-name"_s, id, link }, 0, "kMDItemCFBundleIdentifier = \"com.example.moved\"\n" },
        { Tool::Mdls, { u"-name"_s, id, u"-raw"_s, binaryApp.path() }, 0, "com.example.binary" },
        { Tool::Mdls,
            { u"-name"_s, id, never.path() },
            0,
            "kMDItemCFBundleIdentifier = \"com.example.\\\"never\\\"\"\n" },
        { Tool::Mdls, { u"-name"_s, id, apps + u"/Plain"_s }, 0, "kMDItemCFBundleIdentifier = (null)\n" },
        { Tool::Mdls,
            { u"-name"_s, id, u"-raw"_s, u"-name"_s, date, seeded.path() },
            0,
            QByteArray("com.example.seeded\0"
                       "2024-05-01 12:00:00 +0000",
                44) },
        { Tool::Mdls, { u"-name"_s, id, apps + u"/Missing.app"_s }, 1, "" },
        { Tool::Mdls, { u"-name"_s, id, apps + u"/Broken.app"_s }, 1, "" },
        // A name with a line feed still gets a one-line reason.
        { Tool::Mdls, { u"-name"_s, id, apps + u"/Missing\nline.app"_s }, 1, "" },
        { Tool::Mdls, { u"-name"_s, id, u"--"_s, u"-missing\r\tline.app"_s }, 1, "" },
        { Tool::Mdls, { u"-name"_s, u"kMDItemFSSize"_s, seeded.path() }, 1, "" },
        { Tool::Mdls, { seeded.path() }, 1, "" },
        { Tool::Mdls, { u"-name"_s, id }, 1, "" },
        { Tool::Mdimport, { u"-i"_s, seeded.path() }, 0, "" },
        { Tool::Mdimport, { link }, 0, "" },
        { Tool::Mdimport, { apps + u"/Broken.app"_s }, 1, "" },
        { Tool::Mdimport, { apps + u"/Missing\nline.app"_s }, 1, "" },
        { Tool::Mdimport, {}, 1, "" },
        { Tool::Mdimport, { u"-x"_s, seeded.path() }, 1, "" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        const ToolRun run = runTool(c.tool, c.args);
        EXPECT_EQ(run.status, c.status) << run.err.toStdString();
        if (c.out == "<recent>")
            EXPECT_TRUE(isRecentDate(run.out)) << run.out.toStdString();
        else
            EXPECT_EQ(run.out, c.out);
        // Every failure has to print exactly one line that starts with the tool's name, even when
        // the path itself holds a line feed or carriage return.
        if (c.status != 0) {
            EXPECT_EQ(run.err.count(u'\n'), 1) << run.err.toStdString();
            EXPECT_TRUE(run.err.startsWith(c.tool == Tool::Mdls ? u"mdls: "_s : u"mdimport: "_s));
        }
    }
    const QJsonObject items = storedItems();
    EXPECT_EQ(
        items.value(seeded.path()).toObject().value(u"lastUsedDate"_s).toString(), u"2024-05-01 12:00:00 +0000"_s);
    // The mdimport row added this date to the seeded entry and left lastUsedDate as it was, so an
    // entry is merged and not replaced.
    EXPECT_TRUE(isRecentDate(items.value(seeded.path()).toObject().value(u"importedDate"_s).toString().toLatin1()));
    // The launch went through the link, yet the entry stands under the path the link leads to. One
    // bundle thus has one entry, whichever way it is reached.
    EXPECT_TRUE(items.contains(moved.path()));
    EXPECT_FALSE(items.contains(link));
    struct stat facts {
    };
    // The store was seeded with mode 0600, and the tools that have written to it since must not
    // open it up to others.
    ASSERT_EQ(::stat(QFile::encodeName(storePath()).constData(), &facts), 0);
    EXPECT_EQ(facts.st_mode & 0777, 0600u);
}

// Many mdimport runs at once each keep their entry; a damaged store is set aside, not lost.
TEST_F(MetadataStandInTest, ConcurrentRunsLoseNothingAndADamagedStoreIsSetAside)
{
    // The array is never closed, so the text does not parse, and the first run to reach the store
    // has to deal with that while others are starting.
    const QByteArray damaged = "{ \"format\": 1, \"items\": [ broken";
    ASSERT_TRUE(QDir().mkpath(QFileInfo(storePath()).absolutePath()));
    ASSERT_TRUE(TreeFiles::writeFile(storePath(), damaged, 0600));
    std::vector<std::unique_ptr<QProcess>> runs;
    QStringList paths;
    // All 24 are started before any is waited for, so their updates of the one store overlap. If
    // two runs read the same state and each wrote back its own version, the later write would drop
    // the other's entry.
    for (int i = 0; i < 24; ++i) {
        const QString path = m_home.file(u"item "_s + QString::number(i));
        ASSERT_TRUE(QDir().mkpath(path));
        paths << path;
        auto process = std::make_unique<QProcess>();
        process->start(PlatformTools::path(Tool::Mdimport), { path });
        runs.push_back(std::move(process));
    }
    for (const auto &process : runs) {
        ASSERT_TRUE(process->waitForFinished(60000));
        EXPECT_EQ(process->exitCode(), 0) << process->readAllStandardError().toStdString();
    }
    const QJsonObject items = storedItems();
    for (const QString &path : paths)
        EXPECT_TRUE(items.contains(path)) << path.toStdString();
    const QStringList aside = QDir(QFileInfo(storePath()).absolutePath()).entryList({ u"metadata.json.damaged-*"_s });
    // Exactly one copy: a second would mean that some run met a damaged store again after the
    // first had replaced it.
    ASSERT_EQ(aside.size(), 1);
    QFile kept(QFileInfo(storePath()).absolutePath() + u'/' + aside.first());
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), damaged);
}

// A home where nothing has made ~/.local yet: lsregister makes the folders it writes to, so
// the bundle is recorded and gets its desktop entry.
TEST_F(MetadataStandInTest, LsregisterMakesTheFoldersOfAFreshHome)
{
    // The store is not seeded here, as seed would create the very folders that lsregister has to
    // make.
    ASSERT_TRUE(QDir(m_home.file(u".local"_s)).removeRecursively());
    const FixtureApp app(m_home.path(), FixtureApp::Options { .name = u"Fresh"_s, .identifier = u"com.example.fresh"_s });
    ASSERT_TRUE(app.isValid());
    const ToolRun run = runTool(Tool::Lsregister, { u"-f"_s, app.path() });
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_TRUE(QFileInfo::exists(m_home.file(u".local/share/applications/velmora-com.example.fresh.desktop"_s)));
    EXPECT_TRUE(storedItems().value(app.path()).toObject().contains(u"registeredDate"_s));
}

// lsregister records the bundle and writes a desktop entry that desktop-file-validate accepts
// and that starts the right program, for a path holding a blank, quotes, "$" and "%".
TEST_F(MetadataStandInTest, LsregisterWritesAValidDesktopEntryForAnOddPath)
{
    // Quotes, the dollar sign and the backtick need escaping inside a quoted Exec argument, and a
    // percent sign begins a field code unless doubled. The blank would split the path if it were
    // not quoted.
    const QString folder = m_home.file(u"Apps \"q\" $HOME 100% `x`"_s);
    ASSERT_TRUE(QDir().mkpath(folder));
    FixtureApp::Options options;
    // "%f" is itself a field code for a file, so it has to reach the launched program's path as
    // plain text.
    options.name = u"Odd \\ \"Name\" $1 %f"_s;
    // The slashes must not act as folders in the entry's file name. Each becomes an underscore, so
    // "odd/../x" ends up as "odd_.._x" and the file stays in the applications folder.
    options.identifier = u"com.example.odd/../x"_s;
    // Written as it is, the line feed would end the entry's Name line and leave the rest as a
    // broken line of its own.
    options.displayName = u"Odd\nName"_s;
    const FixtureApp app(folder, options);
    ASSERT_TRUE(app.isValid());

    const ToolRun run = runTool(Tool::Lsregister, { u"-f"_s, app.path() });
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    const QString entry = m_home.file(u".local/share/applications/velmora-com.example.odd_.._x.desktop"_s);
    ASSERT_TRUE(QFileInfo::exists(entry));
    QString validation;
    EXPECT_TRUE(TreeFiles::run(u"desktop-file-validate"_s, { entry }, &validation)) << validation.toStdString();
    EXPECT_TRUE(storedItems().value(app.path()).toObject().contains(u"registeredDate"_s));

    // gio reads Exec as any launcher does: the program it starts is the bundle's.
    app.clearMarker();
    QString launchOutput;
    ASSERT_TRUE(TreeFiles::run(u"gio"_s, { u"launch"_s, entry }, &launchOutput)) << launchOutput.toStdString();
    // This pid does not go into m_launched, so the test has to kill the process itself.
    const std::optional<qint32> pid = app.waitUntilStarted();
    ASSERT_TRUE(pid.has_value());
    // The link under /proc names the program that is really running, so a shell or another wrapper
    // left in between would show up here.
    EXPECT_EQ(QFile::symLinkTarget(u"/proc/"_s + QString::number(*pid) + u"/exe"_s), app.executablePath());
    ::kill(*pid, SIGKILL);

    // A damaged Info.plist, or one that is no dictionary, is refused and nothing recorded.
    FixtureApp::Options damagedOptions;
    damagedOptions.name = u"Damaged"_s;
    // This text breaks off inside the dictionary, while the one for Listed below is well formed
    // but has an array at its root. They reach the two refusals by different ways.
    damagedOptions.rawInfoPlist = QByteArray("<plist><dict><key>CFBundleIdentifier</key>");
    const FixtureApp damaged(m_home.path(), damagedOptions);
    damagedOptions.name = u"Listed"_s;
    damagedOptions.rawInfoPlist = QByteArray("<plist><array/></plist>");
    const FixtureApp listed(m_home.path(), damagedOptions);
    ASSERT_TRUE(damaged.isValid() && listed.isValid());
    // The last two rows name a bundle that was registered successfully above, so it is the
    // arguments, a missing -f and an -u, that make them fail.
    for (const QStringList &args : { QStringList { u"-f"_s, m_home.file(u"missing.app"_s) },
             QStringList { u"-f"_s, damaged.path() },
             QStringList { u"-f"_s, listed.path() },
             QStringList { u"-f"_s, m_home.file(u"missing\nline.app"_s) },
             QStringList { app.path() },
             QStringList { u"-u"_s, app.path() } }) {
        SCOPED_TRACE(args.join(u' ').toStdString());
        const ToolRun bad = runTool(Tool::Lsregister, args);
        EXPECT_EQ(bad.status, 1);
        EXPECT_TRUE(bad.err.startsWith(u"lsregister: "_s));
        EXPECT_EQ(bad.err.count(u'\n'), 1) << bad.err.toStdString();
    }
    // The entry for app was read from this same store above, so these two are absent because they
    // were refused and not because the store could not be read.
    EXPECT_FALSE(storedItems().contains(damaged.path()));
    EXPECT_FALSE(storedItems().contains(listed.path()));
}

} // namespace
