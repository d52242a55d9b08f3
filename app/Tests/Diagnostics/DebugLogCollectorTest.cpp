/*
 * Builds debug bundles from a temporary home and checks them with programs that share no code with
 * the collector: gzip, tar, Python and zlib. The fixture's tests lay out files under .velmora,
 * call build for the gzip bytes, hand them to unpack, and compare the archive's names and entry
 * contents. unpack starts a new numbered output folder and entry reads from the latest one, so
 * entry must follow unpack. The plain tests call the collector's helpers for headers, checksums
 * and compression directly, and one checks the application ID against a Python computation.
 */
#include "Diagnostics/DebugLogCollector.h"

#include <sys/stat.h>
#include <unistd.h>

#include <random>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <zlib.h>

#include <QDirIterator>
#include <QProcess>
#include <QRegularExpression>

#include "Diagnostics/ApplicationIdentifier.h"
#include "Foundation/MachineIdentity.h"
#include "Support/FileChecks.h"
#include "Support/QtPrinters.h"
#include "Support/TempHome.h"
#include "Support/TreeFiles.h"

using namespace Qt::StringLiterals;
using FileChecks::contentOf;

namespace
{

// Fixture sizes are derived from this limit, so they move with it. The exception is the 6 MiB
// configuration in the head and tail test, which has to stay larger than the limit for its cut to
// be exercised.
constexpr qint64 kCap = DebugLogCollector::kMaxEntryBytes;

// The record test repeats these values in its expected tables, so a change here has to be made
// there too.
const QMap<QString, QString> kInfo { { u"app_version"_s, u"3.1.0"_s }, { u"os_version"_s, u"Debian GNU/Linux 12"_s },
    { u"model"_s, u"ThinkPad X1"_s }, { u"arch"_s, u"x86_64"_s }, { u"locale"_s, u"CH"_s } };

// Runs a program to its end; its standard output, or nothing when it failed.
std::optional<QByteArray> runProgram(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    // The wait ends after two minutes, and it also fails when the program could not be started.
    // ADD_FAILURE records the failure without leaving the function, so the caller gets nullopt and
    // decides whether to go on. A program that succeeds without printing still gives a value, an
    // empty array, which is how the silent gzip and tar runs pass.
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString() << " failed: " << process.readAllStandardError().toStdString();
        return std::nullopt;
    }
    return process.readAllStandardOutput();
}

// Lines of `size` bytes in all: numbered lines, so every window starts mid-line.
QByteArray numberedLines(qint64 size)
{
    QByteArray text;
    text.reserve(size);
    for (int i = 0; text.size() < size; ++i)
        text += "line " + QByteArray::number(i) + " of a log that goes on and on\n";
    text.truncate(size);
    return text;
}

QByteArray tailOf(const QByteArray &whole)
{
    if (whole.size() <= kCap)
        return whole;
    QByteArray window = whole.right(kCap);
    const qsizetype lineFeed = window.indexOf('\n');
    // A window without any line feed is kept whole, since dropping its partial line would leave
    // nothing.
    return lineFeed < 0 ? window : window.mid(lineFeed + 1);
}

// A per-test HOME and the bundle built in it, read back by the standard tools.
class DebugBundle : public testing::Test
{
protected:
    QString velmora(const QString &relative) const
    {
        return m_home.file(u".velmora/"_s + relative);
    }

    void write(const QString &relative, const QByteArray &content)
    {
        // Both assertions return from this helper alone, so the calling test runs on after a
        // failed write. The parent folders are made on demand, which also means the first write
        // creates .velmora itself.
        const QString path = velmora(relative);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        ASSERT_TRUE(TreeFiles::writeFile(path, content));
    }

    QByteArray build(const std::optional<QString> &note = {}, const QMap<QString, QString> &info = kInfo)
    {
        // The application ID is fixed, so the expected records do not depend on the machine. A
        // failed build is reported and gives an empty array, which unpack then reports again.
        Result<QByteArray, DebugLogCollector::BundleError> bundle = DebugLogCollector::buildBundle(note, u"appid:test"_s, info);
        EXPECT_TRUE(bundle.ok());
        return bundle.ok() ? bundle.value() : QByteArray();
    }

    // Writes the bundle, checks it with GNU gzip, unpacks it with GNU tar and lists it with
    // Python's tarfile; answers the entry names in archive order.
    QList<QByteArray> unpack(const QByteArray &bundle)
    {
        // The count goes up first because bundleFile, unpacked and entry all build their paths
        // from it. A test that unpacks twice therefore gets a fresh folder, and files from the
        // earlier bundle cannot pass for entries of the later one.
        ++m_run;
        const QString file = bundleFile();
        EXPECT_TRUE(TreeFiles::writeFile(file, bundle));
        EXPECT_TRUE(runProgram(u"gzip"_s, { u"-t"_s, file })) << "gzip does not accept the member";
        // tar's -C option needs a folder that already exists.
        EXPECT_TRUE(QDir().mkpath(unpacked()));
        EXPECT_TRUE(runProgram(u"tar"_s, { u"-xzf"_s, file, u"-C"_s, unpacked() }));
        // The script fails, and with it runProgram, if an entry is not a regular file of mode
        // 0600. Names are written as raw bytes through os.fsencode, so one that is not UTF-8 comes
        // through unchanged.
        const std::optional<QByteArray> names = runProgram(u"python3"_s,
            { u"-c"_s,
                u"import os, sys, tarfile\n"
                "with tarfile.open(sys.argv[1], 'r:gz') as t:\n"
                "    for m in t:\n"
                "        assert m.isreg() and m.mode == 0o600, m.name\n"
                "        sys.stdout.buffer.write(os.fsencode(m.name) + b'\\n')\n"_s,
                file });
        if (!names)
            return {};
        QList<QByteArray> list = names->split('\n');
        // The output ends with a line feed, so split leaves an empty piece at the end, which is
        // not a name.
        list.removeLast();
        return list;
    }

    // The last unpacked bundle's file and folder.
    QString bundleFile() const
    {
        return m_out.filePath(u"bundle-%1.tar.gz"_s.arg(m_run));
    }
    QString unpacked() const
    {
        return m_out.filePath(u"out-%1"_s.arg(m_run));
    }

    QByteArray entry(const QString &name) const
    {
        return contentOf(unpacked() + u'/' + name);
    }

    // The home holds what the collector reads, while bundles and unpacked trees go to m_out, so
    // the output of one run is not collected by the next.
    TempHome m_home;
    QTemporaryDir m_out;
    int m_run = 0;
};

TEST(ApplicationIdentifierTest, AgreesWithAnIndependentComputation)
{
    const QString fingerprint = MachineIdentity::machineFingerprint();
    // The ID is "appid:" and the first 32 hex digits of the SHA-256 of the fingerprint, two bars
    // and the fingerprint again, which makes 6 + 32 = 38 characters. end='' keeps a line feed out
    // of the output, which is compared as it stands.
    const std::optional<QByteArray> expected = runProgram(u"python3"_s,
        { u"-c"_s,
            u"import hashlib, sys\n"
            "f = sys.argv[1]\n"
            "print('appid:' + hashlib.sha256((f + '||' + f).encode()).hexdigest()[:32], end='')"_s,
            fingerprint });
    ASSERT_TRUE(expected);
    const QString id = applicationID();
    EXPECT_EQ(id, QString::fromUtf8(*expected));
    EXPECT_EQ(id.size(), 38);
    EXPECT_TRUE(QRegularExpression(u"^appid:[0-9a-f]{32}$"_s).match(id).hasMatch()) << id.toStdString();
    EXPECT_EQ(applicationID(), id);
}

TEST_F(DebugBundle, WithNothingUnderVelmoraItHoldsTheRecordAlone)
{
    // The expected header below is given its length of 10 because it holds zero bytes. Read as an
    // ordinary C string it would end after the first three.
    const QByteArray bundle = build();
    // The member's fixed header: no name, no time, no flags.
    EXPECT_EQ(bundle.left(10), QByteArray("\x1f\x8b\x08\0\0\0\0\0\0\0", 10));
    EXPECT_EQ(unpack(bundle), QList<QByteArray> { "manifest.json" });

    // The archive: one header, the record padded to 512 bytes, then 1,024 zero bytes.
    const std::optional<QByteArray> archive
        = runProgram(u"gzip"_s, { u"-dc"_s, bundleFile() });
    ASSERT_TRUE(archive);
    const qint64 record = entry(u"manifest.json"_s).size();
    // The division rounds the record up to whole blocks: 300 bytes take (300 + 511) / 512 = 1
    // block, for an archive of 512 + 512 + 1024 = 2048 bytes, while 513 bytes take two.
    EXPECT_EQ(archive->size(), 512 + (record + 511) / 512 * 512 + 1024);
    EXPECT_EQ(archive->right(1024), QByteArray(1024, '\0'));
}

TEST_F(DebugBundle, TheRecordCarriesTheMachineAndTheNoteInSortedOrder)
{
    struct Case {
        const char *name;
        std::optional<QString> note;
        QMap<QString, QString> info;
        std::map<std::string, std::string> expected; // besides uploaded_at and machine_fingerprint
    };
    const Case cases[] = {
        { "NoNote", std::nullopt, kInfo,
            { { "app_version", "3.1.0" }, { "application_id", "appid:test" }, { "arch", "x86_64" }, { "locale", "CH" },
                { "model", "ThinkPad X1" }, { "os_version", "Debian GNU/Linux 12" } } },
        { "EmptyNote", u""_s, kInfo,
            { { "app_version", "3.1.0" }, { "application_id", "appid:test" }, { "arch", "x86_64" }, { "locale", "CH" },
                { "model", "ThinkPad X1" }, { "os_version", "Debian GNU/Linux 12" } } },
        { "NoteKeptAsTyped", u"  disk full\r\nticket #42 \"x\"  "_s, kInfo,
            { { "app_version", "3.1.0" }, { "application_id", "appid:test" }, { "arch", "x86_64" },
                { "client_note", "  disk full\r\nticket #42 \"x\"  " }, { "locale", "CH" }, { "model", "ThinkPad X1" },
                { "os_version", "Debian GNU/Linux 12" } } },
        { "MissingFacts", std::nullopt, { { u"app_version"_s, u"3.1.0"_s }, { u"os_version"_s, u"Debian"_s } },
            { { "app_version", "3.1.0" }, { "application_id", "appid:test" }, { "arch", "unknown" }, { "locale", "??" },
                { "model", "Unknown" }, { "os_version", "Debian" } } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // uploaded_at has whole seconds, so it can read slightly earlier than the moment the test
        // began. A record made at 12:00:00.9 says 12:00:00. The second taken off here and the one
        // taken off in the comparison leave room for that.
        const QDateTime start = QDateTime::currentDateTimeUtc().addSecs(-1);
        const QList<QByteArray> names = unpack(build(c.note, c.info));
        ASSERT_EQ(names, QList<QByteArray> { "manifest.json" });
        const QByteArray text = entry(u"manifest.json"_s);
        // With exceptions turned off, text that is not JSON gives a discarded value, which fails
        // the is_object check instead of throwing out of the test.
        const nlohmann::json record = nlohmann::json::parse(text.toStdString(), nullptr, false);
        ASSERT_TRUE(record.is_object()) << text.toStdString();
        std::map<std::string, std::string> rest;
        std::vector<std::string> keys;
        for (const auto &[key, value] : record.items()) {
            // The check comes before get<std::string>, which throws on a value of another type.
            ASSERT_TRUE(value.is_string()) << key;
            keys.push_back(key);
            if (key != "uploaded_at" && key != "machine_fingerprint")
                rest[key] = value.get<std::string>();
        }
        EXPECT_EQ(rest, c.expected);
        EXPECT_EQ(record["machine_fingerprint"], MachineIdentity::machineFingerprint().toStdString());
        const QString uploaded = QString::fromStdString(record["uploaded_at"].get<std::string>());
        EXPECT_TRUE(QRegularExpression(u"^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$"_s).match(uploaded).hasMatch());
        EXPECT_GE(QDateTime::fromString(uploaded, Qt::ISODate), start.addSecs(-1));
        // Written one member a line, keys in sorted order as they stand in the text.
        qsizetype last = -1;
        // nlohmann::json iterates its members in sorted order whatever the text says, so the keys
        // alone prove nothing. Their positions in the text have to rise in that same order. A key
        // that is missing, or not indented by two spaces on its own line, gives -1 and fails.
        for (const std::string &key : keys) {
            const qsizetype at = text.indexOf("\n  \"" + QByteArray::fromStdString(key) + "\":");
            EXPECT_GT(at, last) << key;
            last = at;
        }
    }
}

TEST_F(DebugBundle, EachFileIsTakenUnderItsHeadTailAndLineRules)
{
    // The inputs sit on either side of each rule: a log of exactly the cap stays whole, one byte
    // more brings in the tail rule, a long file without a line feed has no line to start at, and
    // the configuration is far over the cap.
    const QByteArray exact = numberedLines(kCap);
    const QByteArray overByOne = numberedLines(kCap + 1);
    QByteArray noLineFeed(kCap + 1000, 'x');
    const QByteArray bigConf = numberedLines(6 * 1024 * 1024);
    write(u"velmora.log"_s, exact);
    write(u"velmora.launchd.log"_s, overByOne);
    write(u"velmora.actions.tsv"_s, noLineFeed);
    write(u"velmora.conf"_s, bigConf);
    write(u"state/status.json"_s, R"({"running":true})");
    write(u"state/last-auto-run"_s, "2026-12-17T09:00:00Z\n");
    write(u"state/last-batch.tsv"_s, "a\tb\n");
    // Blank lines at the start and after each third record, 86 in all, show that they are neither
    // kept nor counted among the 200 lines taken.
    QByteArray history = "\n\n";
    for (int i = 0; i < 250; ++i)
        history += R"({"n":)" + QByteArray::number(i) + "}\n" + (i % 3 == 0 ? "\n" : "");
    write(u"state/history.ndjson"_s, history);
    write(u"state/transfer-events.ndjson"_s, "{}\n");
    write(u"state/ruzoda/ravelind.log"_s, overByOne);
    write(u"state/ruzoda-devices.json"_s, "[]");

    const QList<QByteArray> names = unpack(build());
    // The comparison covers order as well as presence. The record comes first, the fixed files
    // follow in a set order that is not alphabetical, and the leading dot of .velmora is gone from
    // the names.
    const QList<QByteArray> expectedNames { "manifest.json", "velmora/velmora.log", "velmora/velmora.launchd.log",
        "velmora/velmora.actions.tsv", "velmora/velmora.conf", "velmora/state/status.json",
        "velmora/state/last-auto-run", "velmora/state/last-batch.tsv", "velmora/state/history.ndjson",
        "velmora/state/transfer-events.ndjson", "velmora/state/ruzoda/ravelind.log", "velmora/state/ruzoda-devices.json" };
    EXPECT_EQ(names, expectedNames);

    EXPECT_EQ(entry(u"velmora/velmora.log"_s), exact);
    const QByteArray launchd = entry(u"velmora/velmora.launchd.log"_s);
    EXPECT_EQ(launchd, tailOf(overByOne));
    EXPECT_LT(launchd.size(), kCap);
    EXPECT_EQ(entry(u"velmora/velmora.actions.tsv"_s), noLineFeed.right(kCap));
    // The configuration keeps its first kCap bytes where the logs keep their last, and its cut is
    // not moved to a line boundary.
    EXPECT_EQ(entry(u"velmora/velmora.conf"_s), bigConf.left(kCap));
    EXPECT_EQ(entry(u"velmora/state/status.json"_s), R"({"running":true})");
    EXPECT_EQ(entry(u"velmora/state/ruzoda/ravelind.log"_s), tailOf(overByOne));

    QByteArray lastLines;
    // Of the records 0 to 249 the last 200 are 50 to 249, each followed by one line feed.
    for (int i = 50; i < 250; ++i)
        lastLines += R"({"n":)" + QByteArray::number(i) + "}\n";
    EXPECT_EQ(entry(u"velmora/state/history.ndjson"_s), lastLines);
}

TEST_F(DebugBundle, AnEmptyHistoryIsOneLineFeedAndOneNotUtf8IsLeftOut)
{
    write(u"state/history.ndjson"_s, "");
    unpack(build());
    EXPECT_EQ(entry(u"velmora/state/history.ndjson"_s), "\n");

    // The byte e9 is not valid UTF-8 before a quote. One such byte leaves out the whole file, not
    // just its line.
    write(u"state/history.ndjson"_s, "{\"name\":\"caf\xe9\"}\n");
    const QList<QByteArray> names = unpack(build());
    EXPECT_FALSE(names.contains("velmora/state/history.ndjson"));
}

TEST_F(DebugBundle, MoveRecordsAreTheNewestWithinTheirLimits)
{
    // 300 application-move records, one a second apart; the newest 200 are taken.
    for (int i = 0; i < 300; ++i) {
        const QString name = u"state/app-moves/%1.json"_s.arg(i, 3, 10, QChar(u'0'));
        write(name, "{\"n\":" + QByteArray::number(i) + "}");
        // Files written in quick succession could share a modification time, so each gets its own.
        // The names are padded to three digits and rise with the times.
        ASSERT_TRUE(TreeFiles::setModified(velmora(name), 1700000000 + i));
    }
    // A sub-folder among the newest of the folder moves counts toward its limit of 200.
    for (int i = 0; i < 210; ++i) {
        const QString name = u"state/folder-moves/f%1.json"_s.arg(i, 3, 10, QChar(u'0'));
        write(name, "{}");
        ASSERT_TRUE(TreeFiles::setModified(velmora(name), 1700000000 + i));
    }
    // The folder has the latest time and takes the first of the 200 places without giving an
    // entry. That leaves 199 files, f209 down to f011, so f010 is the first one left out.
    ASSERT_TRUE(TreeFiles::makeFolder(velmora(u"state/folder-moves/newest-folder"_s)));
    ASSERT_TRUE(TreeFiles::setModified(velmora(u"state/folder-moves/newest-folder"_s), 1800000000));
    for (int i = 0; i < 60; ++i)
        write(u"state/auto-sync/p%1.json"_s.arg(i), "{}");
    // Written last, the hidden file would rank among the newest if dot files were considered.
    write(u"state/auto-sync/.hidden.json"_s, "{}");

    const QList<QByteArray> names = unpack(build());
    QList<QByteArray> appMoves;
    int folderMoves = 0;
    int autoSync = 0;
    for (const QByteArray &name : names) {
        if (name.startsWith("velmora/state/app-moves/"))
            appMoves.append(name);
        // The comparison adds 1 when the prefix matches and 0 when it does not.
        folderMoves += name.startsWith("velmora/state/folder-moves/");
        autoSync += name.startsWith("velmora/state/auto-sync/");
    }
    ASSERT_EQ(appMoves.size(), 200);
    // Newest first.
    EXPECT_EQ(appMoves.first(), "velmora/state/app-moves/299.json");
    EXPECT_EQ(appMoves.last(), "velmora/state/app-moves/100.json");
    EXPECT_EQ(entry(u"velmora/state/app-moves/150.json"_s), "{\"n\":150}");
    EXPECT_EQ(folderMoves, 199);
    EXPECT_FALSE(QFileInfo::exists(unpacked() + u"/velmora/state/folder-moves/f010.json"_s));
    EXPECT_EQ(autoSync, 50);
    EXPECT_FALSE(names.contains("velmora/state/auto-sync/.hidden.json"));
}

TEST_F(DebugBundle, CapturesComeLastByNameWithinTheCap)
{
    write(u"state/app-moves/a.json"_s, "{}");
    write(u"debug-capture/snapshot-b.json"_s, "b");
    write(u"debug-capture/snapshot-a.json"_s, "a");
    // A capture over the cap is left out completely, unlike a log, which is cut. The next file
    // shows that a size equal to the cap is still accepted.
    write(u"debug-capture/too-big.bin"_s, QByteArray(kCap + 1, 'z'));
    write(u"debug-capture/just-fits.bin"_s, QByteArray(kCap, 'y'));
    write(u"debug-capture/.hidden"_s, "h");
    ASSERT_TRUE(TreeFiles::makeFolder(velmora(u"debug-capture/sub"_s)));
    // A name past 100 bytes is stored cut to its first 100.
    const QString longName = u"capture-"_s + QString(100, u'n') + u".json"_s;
    write(u"debug-capture/"_s + longName, "long");
    // A name that is not UTF-8 is kept as the file system spells it.
    const QByteArray oddName = "odd-\xff\xfe.json";
    // The path is joined as bytes, since the odd name has no faithful form as UTF-8 text.
    ASSERT_TRUE(TreeFiles::writeFile(QFile::encodeName(velmora(u"debug-capture"_s)) + '/' + oddName, "odd"));

    const QList<QByteArray> names = unpack(build());
    // The folder prefix has 22 bytes and the file name 113, so of 135 bytes the first 100 remain:
    // the prefix, "capture-" and 70 of the letters. The ".json" is lost.
    const QByteArray cutName = QByteArray("velmora/debug-capture/" + longName.toUtf8()).left(100);
    const QList<QByteArray> expected { "manifest.json", "velmora/state/app-moves/a.json", cutName,
        "velmora/debug-capture/just-fits.bin", "velmora/debug-capture/odd-\xff\xfe.json",
        "velmora/debug-capture/snapshot-a.json", "velmora/debug-capture/snapshot-b.json" };
    EXPECT_EQ(names, expected);
    EXPECT_EQ(contentOf(QFile::decodeName(QFile::encodeName(unpacked()) + '/' + cutName)), "long");
    EXPECT_EQ(entry(u"velmora/debug-capture/just-fits.bin"_s), QByteArray(kCap, 'y'));
}

TEST_F(DebugBundle, LinksFifosAndFoldersAreNeverFollowedOrWaitedOn)
{
    // Outside ~/.velmora, a file that must never be carried.
    const QString secret = m_home.file(u"secret.txt"_s);
    ASSERT_TRUE(TreeFiles::writeFile(secret, "do not send"));
    // This write has to come first, because it creates .velmora and state, where the FIFO and the
    // links below are placed.
    write(u"state/status.json"_s, "{}");
    // An ordinary open of a FIFO for reading waits for a writer. There is none here, so a
    // collector that opened it that way would hang the test.
    ASSERT_EQ(::mkfifo(QFile::encodeName(velmora(u"velmora.log"_s)).constData(), 0600), 0);
    ASSERT_TRUE(TreeFiles::makeLink(secret, velmora(u"velmora.conf"_s)));
    ASSERT_TRUE(TreeFiles::makeFolder(velmora(u"velmora.actions.tsv"_s)));
    ASSERT_TRUE(TreeFiles::makeLink(secret, velmora(u"state/history.ndjson"_s)));
    // A linked folder: nothing is read through it.
    const QString outside = m_home.file(u"elsewhere"_s);
    ASSERT_TRUE(TreeFiles::makeFolder(outside));
    ASSERT_TRUE(TreeFiles::writeFile(outside + u"/ravelind.log"_s, "do not send"));
    ASSERT_TRUE(TreeFiles::makeLink(outside, velmora(u"state/ruzoda"_s)));
    ASSERT_TRUE(TreeFiles::makeFolder(velmora(u"state/app-moves"_s)));
    ASSERT_TRUE(TreeFiles::makeLink(secret, velmora(u"state/app-moves/linked.json"_s)));
    ASSERT_TRUE(TreeFiles::makeLink(outside, velmora(u"debug-capture"_s)));

    const QList<QByteArray> names = unpack(build());
    EXPECT_EQ(names, (QList<QByteArray> { "manifest.json", "velmora/state/status.json" }));
    // The names are already checked, and this goes by content: the outside text must not turn up
    // under any name in the unpacked tree. Hidden and System widen the listing beyond ordinary
    // files.
    QDirIterator everything(unpacked(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (everything.hasNext())
        EXPECT_NE(contentOf(everything.next()), "do not send") << everything.filePath().toStdString();
}

TEST_F(DebugBundle, ALinkedVelmoraFolderGivesTheRecordAlone)
{
    const QString outside = m_home.file(u"elsewhere"_s);
    ASSERT_TRUE(TreeFiles::makeFolder(outside));
    // The log behind the link is an ordinary file with a name the collector takes, so the link in
    // place of .velmora is the one reason for it to be absent.
    ASSERT_TRUE(TreeFiles::writeFile(outside + u"/velmora.log"_s, "do not send"));
    ASSERT_TRUE(TreeFiles::makeLink(outside, m_home.file(u".velmora"_s)));
    EXPECT_EQ(unpack(build()), QList<QByteArray> { "manifest.json" });
}

TEST(DebugLogCollectorTest, HeadersFollowTheUstarLayout)
{
    const QByteArray header = DebugLogCollector::tarHeader("velmora/velmora.log", 1234567, 1700000000);
    ASSERT_EQ(header.size(), 512);
    EXPECT_EQ(header.left(19), "velmora/velmora.log");
    EXPECT_EQ(header.mid(19, 81), QByteArray(81, '\0'));
    EXPECT_EQ(header.mid(100, 8), QByteArray("0000600\0", 8));
    EXPECT_EQ(header.mid(108, 8), QByteArray("0000000\0", 8));
    EXPECT_EQ(header.mid(116, 8), QByteArray("0000000\0", 8));
    // Numbers are octal digits padded with zeros and closed by a NUL. 1234567 is 4553207 in octal,
    // which fills the eleven digits as 00004553207.
    EXPECT_EQ(header.mid(124, 12), QByteArray("00004553207\0", 12));
    EXPECT_EQ(header.mid(136, 12), QByteArray("14524770400\0", 12));
    EXPECT_EQ(header.at(156), '0');
    // The literal is in two parts because "\000" would be read as a single escape and swallow the
    // version digits.
    EXPECT_EQ(header.mid(257, 8), QByteArray("ustar\0" "00", 8));
    EXPECT_EQ(header.mid(265), QByteArray(247, '\0'));
    // The checksum: six octal digits, a NUL and a space, over the header with blanks in its place.
    const QByteArray field = header.mid(148, 8);
    EXPECT_EQ(field.mid(6), QByteArray("\0 ", 2));
    QByteArray blanked = header;
    blanked.replace(148, 8, QByteArray(8, ' '));
    // The eight blanks add 8 * 32 = 256 to the sum. Bytes are added as unsigned, since a signed
    // char would subtract for values from 128 up.
    unsigned sum = 0;
    for (const char byte : std::as_const(blanked))
        sum += static_cast<unsigned char>(byte);
    EXPECT_EQ(field.left(6), QByteArray::number(sum, 8).rightJustified(6, '0'));

    // A name past 100 bytes is cut; it never spills into the mode.
    const QByteArray longHeader = DebugLogCollector::tarHeader(QByteArray(150, 'n'), 0, 0);
    EXPECT_EQ(longHeader.left(100), QByteArray(100, 'n'));
    EXPECT_EQ(longHeader.mid(100, 8), QByteArray("0000600\0", 8));
}

TEST(DebugLogCollectorTest, OurCrcAgreesWithZlibs)
{
    // A fixed seed gives the same bytes on each run, so a mismatch can be reproduced. The sizes
    // include the empty array and one that is not a multiple of any block size.
    std::mt19937 random(20261217);
    for (const qsizetype size : { 0, 1, 7, 512, 4096, 100001 }) {
        QByteArray data(size, '\0');
        for (char &byte : data)
            byte = static_cast<char>(random());
        const auto zlib = static_cast<std::uint32_t>(
            ::crc32(0L, reinterpret_cast<const Bytef *>(data.constData()), static_cast<uInt>(data.size())));
        EXPECT_EQ(DebugLogCollector::crc32(data), zlib) << size;
    }
    EXPECT_EQ(DebugLogCollector::crc32("123456789"), 0xCBF43926U);
    EXPECT_EQ(DebugLogCollector::littleEndian32(0x11223344U), QByteArray("\x44\x33\x22\x11"));
}

QByteArray inflateRaw(const QByteArray &packed, qsizetype expectedSize)
{
    z_stream stream {};
    // Negative window bits tell zlib to expect raw deflate data, with no header and no checksum.
    // Nothing in the stream itself vouches for the content, so the caller compares the bytes.
    if (inflateInit2(&stream, -15) != Z_OK)
        return {};
    // The 16 spare bytes let a result that is too long show up as such, and they leave room to
    // write when the expected size is zero.
    QByteArray back(expectedSize + 16, '\0');
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(packed.constData()));
    stream.avail_in = static_cast<uInt>(packed.size());
    stream.next_out = reinterpret_cast<Bytef *>(back.data());
    stream.avail_out = static_cast<uInt>(back.size());
    const int status = inflate(&stream, Z_FINISH);
    // Nothing may follow the final block.
    const bool whole = status == Z_STREAM_END && stream.avail_in == 0;
    back.truncate(static_cast<qsizetype>(stream.total_out));
    inflateEnd(&stream);
    // The marker differs from all the test data, so a broken or overlong stream fails the caller's
    // comparison.
    return whole ? back : QByteArray("<not one whole stream>");
}

TEST(DebugLogCollectorTest, RawDeflateInflatesBackAndEmptyStaysEmpty)
{
    // Empty input gives no bytes at all, not an encoded empty block, so this case cannot go
    // through inflateRaw with the others.
    Result<QByteArray, DebugLogCollector::BundleError> empty = DebugLogCollector::deflateRaw({});
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty.value().isEmpty());

    constexpr qsizetype kPiece = DebugLogCollector::kDeflatePieceBytes;
    std::mt19937 random(7);
    // Random bytes hardly compress, so this case covers output about as large as its input, across
    // two full pieces and a partial one.
    QByteArray noise(2 * kPiece + 12345, '\0');
    for (char &byte : noise)
        byte = static_cast<char>(random());
    const struct {
        const char *name;
        QByteArray data;
    } cases[] = {
        { "short text", numberedLines(300000) },
        { "exactly one piece", numberedLines(kPiece) },
        { "a byte past one piece", numberedLines(kPiece + 1) },
        { "several pieces", numberedLines(3 * kPiece + kPiece / 2) },
        { "noise over several pieces", noise },
    };
    for (const auto &c : cases) {
        Result<QByteArray, DebugLogCollector::BundleError> packed = DebugLogCollector::deflateRaw(c.data);
        ASSERT_TRUE(packed.ok()) << c.name;
        EXPECT_TRUE(inflateRaw(packed.value(), c.data.size()) == c.data) << c.name;
    }

    // Pieces primed with the text before them compress about as well as one pass does.
    const QByteArray text = numberedLines(5 * kPiece);
    Result<QByteArray, DebugLogCollector::BundleError> pieced = DebugLogCollector::deflateRaw(text);
    ASSERT_TRUE(pieced.ok());
    // compress2 reads this variable as the room available and overwrites it with the size it used.
    // compressBound gives the worst case, so the buffer cannot be too small.
    uLongf onePassSize = compressBound(static_cast<uLong>(text.size()));
    QByteArray onePass(static_cast<qsizetype>(onePassSize), '\0');
    ASSERT_EQ(compress2(reinterpret_cast<Bytef *>(onePass.data()), &onePassSize,
                  reinterpret_cast<const Bytef *>(text.constData()), static_cast<uLong>(text.size()),
                  Z_DEFAULT_COMPRESSION),
        Z_OK);
    // The allowance is one percent over the single pass.
    EXPECT_LE(static_cast<double>(pieced.value().size()), 1.01 * static_cast<double>(onePassSize));
}

TEST(DebugLogCollectorTest, HexDigitsAreTwoLowercaseDigitsAByte)
{
    EXPECT_EQ(DebugLogCollector::hexDigits(QByteArray("\x00\x0a\xff", 3)), (QStringList { u"00"_s, u"0a"_s, u"ff"_s }));
}

} // namespace
