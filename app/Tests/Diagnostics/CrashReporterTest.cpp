/*
 * Checks the life of a crash report from the dying process to the telemetry server. One group
 * places prepared files in the pending folder, runs resendPendingReports against a local HTTP
 * server, and compares the posted bodies and the files left over. The other starts velmora-tool as
 * a child that really crashes, then reads the marker and the JSON report it left. Requests are
 * counted from a mark taken after the manifest was served, so only report traffic is judged. The
 * last test installs the reporter in the test process itself and reads its log lines through
 * shared, locked state.
 */
#include "Diagnostics/CrashReporter.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>

#include <algorithm>
#include <ostream>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QDir>
#include <QMutex>
#include <QRegularExpression>

#include "DiagnosticsFixture.h"
#include "Diagnostics/TelemetryClient.h"
#include "Platform/MachineInfo.h"
#include "Support/FileChecks.h"
#include "Support/QtPrinters.h"
#include "Support/TreeFiles.h"
#include "Updates/ManifestFetcherV2.h"

// POSIX leaves this declaration to the program. It hands the child the environment of the test
// process.
extern char **environ;

using namespace Qt::StringLiterals;
using FileChecks::contentOf;
using FileChecks::modeOf;

namespace
{

// 2026-03-01T09:15:02.118Z, the time every marker of the table was last written.
constexpr qint64 kMarkerSeconds = 1772356502;
// Whole milliseconds, so the stamp's three decimals lose nothing to rounding.
constexpr long kMarkerNanoseconds = 118000000;

// Tests the shape alone: three decimals and a closing Z are required, but a month of 99 would
// pass.
const QRegularExpression kStamp(uR"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$)"_s);

QString machineName()
{
    struct utsname facts {};
    EXPECT_EQ(::uname(&facts), 0);
    return QString::fromUtf8(facts.machine);
}

// Taken from MachineInfo instead of a fixed text, so the expectations hold on whatever system runs
// the tests.
QString osVersion()
{
    return MachineInfo::osVersion(MachineInfo::systemSources());
}

// Whether `sent` is `expected`, where "@NOW@" stands for any fresh stamp and "@ARCH@" and
// "@OS@" for this machine's.
bool sameReport(nlohmann::json sent, nlohmann::json expected)
{
    // A body that failed to parse arrives as a discarded value, which is not an object, and so
    // counts as no match.
    if (!sent.is_object() || !expected.is_object())
        return false;
    // Placeholders are filled in on the local copy of expected, then both objects are compared
    // whole, so an extra or missing key fails. If occurred_at is absent or badly shaped, @NOW@
    // stays as literal text and the comparison fails as well.
    for (auto &[key, value] : expected.items()) {
        if (value == "@ARCH@")
            value = machineName().toStdString();
        else if (value == "@OS@")
            value = osVersion().toStdString();
        else if (value == "@NOW@" && sent.contains(key) && sent[key].is_string()
            && kStamp.match(QString::fromStdString(sent[key].get<std::string>())).hasMatch())
            value = sent[key];
    }
    return sent == expected;
}

// For a FIFO the content is ignored, as nothing is written into it.
struct Entry {
    enum class Kind { File, Link, Fifo };
    QString name;
    QByteArray content;
    // A link points at a file outside the folder that holds `content`.
    Kind kind = Kind::File;
};

struct ResendCase {
    const char *name;
    std::vector<Entry> entries;
    // The manifest's crash switch; none: no manifest at all.
    std::optional<bool> crashSwitch;
    // The report bodies, in any order.
    std::vector<const char *> sent;
    // What stays in the folder, sorted.
    QStringList remaining;
};

// GoogleTest finds this overload by the argument's type and prints the case name instead of the
// raw bytes of the struct.
void PrintTo(const ResendCase &c, std::ostream *os)
{
    *os << c.name;
}

// Its arch and os_version are fixed texts, so the cases show that a stored report keeps the values
// it was written with, where a marker gets those of the machine doing the resend.
const QByteArray kFullReport = R"({"occurred_at":"2026-03-01T09:15:02.118Z","kind":"ns_exception","crash_message":"boom",)"
                               R"("stack_trace":"0 velmora 0x1\n1 libc 0x2","arch":"x86_64","os_version":"Debian 12"})";

// Marker texts use the j delimiter because they contain a closing parenthesis followed by a quote,
// which would end a plain raw string. The oversized report is valid JSON, 1048576 letters plus 20
// bytes around them, so its size is the one reason to drop it. B.JSON and .json stay because the
// extension is case sensitive and needs a name before it. A marker that is a link or not ASCII is
// still reported, under the name SIGNAL.
const ResendCase kResendCases[] = {
    { "MarkerIsSentWithItsTimeAndThisMachine", { { u"last-signal.sig"_s, "SIGSEGV\n" } }, true,
        { R"j({"arch":"@ARCH@","crash_message":"POSIX signal: SIGSEGV (recovered from previous launch)",)j"
          R"j("occurred_at":"2026-03-01T09:15:02.118Z","os_version":"@OS@"})j" },
        {} },
    { "EmptyMarkerLeavesTwoBlanks", { { u"last-signal.sig"_s, "" } }, true,
        { R"j({"arch":"@ARCH@","crash_message":"POSIX signal:  (recovered from previous launch)",)j"
          R"j("occurred_at":"2026-03-01T09:15:02.118Z","os_version":"@OS@"})j" },
        {} },
    { "MarkerThatIsNotAsciiIsSIGNAL", { { u"last-signal.sig"_s, "SIG\xffSEGV\n" } }, true,
        { R"j({"arch":"@ARCH@","crash_message":"POSIX signal: SIGNAL (recovered from previous launch)",)j"
          R"j("occurred_at":"2026-03-01T09:15:02.118Z","os_version":"@OS@"})j" },
        {} },
    { "LinkedMarkerIsNotFollowed", { { u"last-signal.sig"_s, "SIGBUS\n", Entry::Kind::Link } }, true,
        { R"j({"arch":"@ARCH@","crash_message":"POSIX signal: SIGNAL (recovered from previous launch)",)j"
          R"j("occurred_at":"2026-03-01T09:15:02.118Z","os_version":"@OS@"})j" },
        {} },
    { "ExceptionReportIsSentWithoutItsKind", { { u"0C4F2E8A-1B7D-4E59-9A3C-5D6E7F809A1B.json"_s, kFullReport } }, true,
        { R"({"arch":"x86_64","crash_message":"boom","occurred_at":"2026-03-01T09:15:02.118Z",)"
          R"("os_version":"Debian 12","stack_trace":"0 velmora 0x1\n1 libc 0x2"})" },
        {} },
    { "ReportWithoutTimeGetsTheResendTimeAndANumberArchIsLeftOut",
        { { u"A.json"_s, R"({"arch":7,"crash_message":"boom","extra":"x"})" } }, true,
        { R"({"crash_message":"boom","occurred_at":"@NOW@"})" }, {} },
    { "TopLevelArrayIsDeletedUnsent", { { u"A.json"_s, R"([{"crash_message":"boom"}])" } }, true, {}, {} },
    { "MalformedJsonIsDeletedUnsent", { { u"A.json"_s, R"({"crash_message":)" } }, true, {}, {} },
    { "TextThatIsNotUtf8IsDeletedUnsent", { { u"A.json"_s, "{\"crash_message\":\"\xff\xfe\"}" } }, true, {}, {} },
    { "ReportPastOneMiBIsDeletedUnsent",
        { { u"A.json"_s, R"({"crash_message":")" + QByteArray(1024 * 1024, 'x') + R"("})" } }, true, {}, {} },
    { "LinkedReportIsNotFollowed", { { u"A.json"_s, kFullReport, Entry::Kind::Link } }, true, {}, {} },
    { "FifoReportIsDeletedWithoutBlocking", { { u"A.json"_s, "", Entry::Kind::Fifo } }, true, {}, {} },
    { "OtherNamesStayUntouched",
        { { u"notes.txt"_s, kFullReport }, { u"B.JSON"_s, kFullReport }, { u".json"_s, kFullReport },
            { u"last-signal.SIG"_s, "SIGSEGV\n" } },
        true, {}, { u".json"_s, u"B.JSON"_s, u"last-signal.SIG"_s, u"notes.txt"_s } },
    { "ReportAndMarkerAreTwoReports", { { u"A.json"_s, kFullReport }, { u"last-signal.sig"_s, "SIGABRT\n" } }, true,
        { R"({"arch":"x86_64","crash_message":"boom","occurred_at":"2026-03-01T09:15:02.118Z",)"
          R"("os_version":"Debian 12","stack_trace":"0 velmora 0x1\n1 libc 0x2"})",
            R"j({"arch":"@ARCH@","crash_message":"POSIX signal: SIGABRT (recovered from previous launch)",)j"
            R"j("occurred_at":"2026-03-01T09:15:02.118Z","os_version":"@OS@"})j" },
        {} },
    { "CrashTelemetryOffStillDeletes", { { u"A.json"_s, kFullReport }, { u"last-signal.sig"_s, "SIGSEGV\n" } }, false,
        {}, {} },
    { "NoManifestStillDeletes", { { u"A.json"_s, kFullReport }, { u"last-signal.sig"_s, "SIGSEGV\n" } }, std::nullopt,
        {}, {} },
};

// Runs one table row per test, with the pending folder and the link targets side by side under the
// temporary home.
class CrashResend : public DiagnosticsFixture, public testing::WithParamInterface<ResendCase>
{
protected:
    QString pending() const
    {
        return m_home.file(u".velmora/state/pending-crashes"_s);
    }

    void place(const Entry &entry)
    {
        const QString path = pending() + u'/' + entry.name;
        const QByteArray encoded = QFile::encodeName(path);
        switch (entry.kind) {
        case Entry::Kind::File:
            ASSERT_TRUE(TreeFiles::writeFile(path, entry.content, 0600));
            break;
        case Entry::Kind::Link: {
            // Lies outside the pending folder, so the test can check afterwards that removing the
            // link left the target alone.
            const QString target = outside(entry.name);
            ASSERT_TRUE(TreeFiles::writeFile(target, entry.content, 0600));
            ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), encoded.constData()), 0);
            break;
        }
        case Entry::Kind::Fifo:
            ASSERT_EQ(::mkfifo(encoded.constData(), 0600), 0);
            break;
        }
        // Set last, since creating or writing the entry would refresh its time.
        const struct timespec times[2] = { { kMarkerSeconds, kMarkerNanoseconds }, { kMarkerSeconds, kMarkerNanoseconds } };
        // Stamps the link and not its target. The target keeps a current time, so a resend that
        // followed a linked marker would report that time instead of 09:15:02.118.
        ASSERT_EQ(::utimensat(AT_FDCWD, encoded.constData(), times, AT_SYMLINK_NOFOLLOW), 0);
    }

    QString outside(const QString &name) const
    {
        return m_home.file(u"elsewhere/"_s + name);
    }
};

TEST_P(CrashResend, SendsEachReportOnceAndDeletesIt)
{
    const ResendCase &c = GetParam();
    ManifestFetcherV2 fetcher;
    // With no switch nothing is fetched and the fetcher holds no manifest, which is the state the
    // NoManifest case needs.
    if (c.crashSwitch) {
        serveManifest(signedManifest(*c.crashSwitch, false, false));
        ASSERT_TRUE(waitForFuture(fetcher.fetch()));
        ASSERT_TRUE(fetcher.manifest()) << fetcher.lastError().value_or(QString()).toStdString();
    }
    m_server.setFallback({ .status = 200 });
    // Read after the manifest fetch, whose own request would otherwise be counted as a report.
    const qsizetype before = m_server.requestCount();
    ASSERT_TRUE(QDir().mkpath(pending()));
    ASSERT_TRUE(QDir().mkpath(m_home.file(u"elsewhere"_s)));
    for (const Entry &entry : c.entries)
        place(entry);

    TelemetryClient client(fetcher);
    ASSERT_TRUE(waitForFuture(CrashReporter::resendPendingReports(pending(), client)));

    const QList<LocalHttpServer::Request> requests = m_server.requests().mid(before);
    ASSERT_EQ(requests.size(), static_cast<qsizetype>(c.sent.size()));
    // Pairs requests with expectations one to one in any order. Once matched, an expectation is
    // used up, so a report posted twice cannot stand in for one that is missing.
    std::vector<bool> matched(c.sent.size(), false);
    for (const LocalHttpServer::Request &request : requests) {
        EXPECT_EQ(request.path, "/api/telemetry/crash");
        // The false argument turns off exceptions: broken JSON becomes a discarded value, and the
        // failure message below can still print the body.
        const nlohmann::json body = nlohmann::json::parse(request.body.toStdString(), nullptr, false);
        bool found = false;
        for (size_t i = 0; i < c.sent.size() && !found; ++i) {
            if (!matched[i] && sameReport(body, nlohmann::json::parse(c.sent[i]))) {
                matched[i] = true;
                found = true;
            }
        }
        EXPECT_TRUE(found) << "unexpected report " << request.body.toStdString();
    }
    // Hidden is needed to see .json, and System to see a FIFO or a dangling link; without them
    // such leftovers would go unnoticed.
    QStringList left = QDir(pending()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    left.sort();
    EXPECT_EQ(left, c.remaining);
    // A link's own target is never touched.
    for (const Entry &entry : c.entries) {
        if (entry.kind == Entry::Kind::Link) {
            EXPECT_EQ(contentOf(outside(entry.name)), entry.content);
        }
    }
}

// The row name becomes part of the test name, so it must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Reports, CrashResend, testing::ValuesIn(kResendCases),
    [](const testing::TestParamInfo<ResendCase> &info) { return std::string(info.param.name); });

class CrashReporterTest : public DiagnosticsFixture
{
protected:
    void SetUp() override
    {
        // This override replaces the base SetUp, which therefore has to be called by hand.
        DiagnosticsFixture::SetUp();
        m_environment.set("VELMORA_BUNDLE_DIR", QDir(m_bundle.resources() + u"/../.."_s).absolutePath());
    }

    QString pending() const
    {
        return m_home.file(u".velmora/state/pending-crashes"_s);
    }

    // velmora-tool with these arguments; the raw wait status as waitpid reports it.
    int toolStatus(const QStringList &arguments)
    {
        // Needs VELMORA_BUILD_DIR in the environment; when it is unset the path shrinks to
        // /bin/velmora-tool.
        const QByteArray program = QFile::encodeName(qEnvironmentVariable("VELMORA_BUILD_DIR") + u"/bin/velmora-tool"_s);
        // Owns the bytes that argv points into. It is complete before the first pointer is taken
        // and lives until the child has been started.
        std::vector<QByteArray> words { program };
        for (const QString &argument : arguments)
            words.push_back(argument.toUtf8());
        std::vector<char *> argv;
        for (QByteArray &word : words)
            argv.push_back(word.data());
        // The argument list has no length of its own; posix_spawn reads up to this null pointer.
        argv.push_back(nullptr);
        pid_t child = -1;
        // Returns an error number directly, with 0 for success, and does not rely on errno.
        if (::posix_spawn(&child, program.constData(), nullptr, nullptr, argv.data(), environ) != 0) {
            ADD_FAILURE() << "velmora-tool did not start";
            // Read as a wait status, -1 is neither a normal exit nor a death by signal, so the
            // callers' WIFSIGNALED and WIFEXITED assertions stop the test.
            return -1;
        }
        int status = 0;
        EXPECT_EQ(::waitpid(child, &status, 0), child);
        return status;
    }
};

// The how text is the argument given to the tool, the name of the test and, except for exception,
// the text expected in the marker.
struct RaiseCase {
    const char *how;
    int signal;
};

void PrintTo(const RaiseCase &c, std::ostream *os)
{
    *os << c.how;
}

class CrashRaise : public CrashReporterTest, public testing::WithParamInterface<RaiseCase>
{
};

TEST_P(CrashRaise, DiesByTheSignalLeavingItsMarker)
{
    const RaiseCase &c = GetParam();
    const int status = toolStatus({ u"crash"_s, u"raise"_s, QString::fromLatin1(c.how) });
    // The crash happens in a child because it has to be real. Handling the signal must not turn it
    // into a normal exit: the parent still has to see death by that same signal.
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), c.signal);
    const bool exception = std::string_view(c.how) == "exception";
    // An uncaught exception ends in abort, so its marker reads SIGABRT plus a newline; for SIGBUS
    // it is SIGBUS plus a newline.
    EXPECT_EQ(contentOf(pending() + u"/last-signal.sig"_s), QByteArray(exception ? "SIGABRT" : c.how) + '\n');
    EXPECT_EQ(modeOf(pending() + u"/last-signal.sig"_s), 0600);
    EXPECT_EQ(modeOf(pending()), 0700);

    const QStringList reports = QDir(pending()).entryList({ u"*.json"_s }, QDir::Files);
    // A plain signal leaves the marker alone. The JSON report is written for an exception only, so
    // the remaining checks do not apply to the other cases.
    if (!exception) {
        EXPECT_EQ(reports, QStringList());
        return;
    }
    ASSERT_EQ(reports.size(), 1);
    static const QRegularExpression upperUuid(uR"(^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\.json$)"_s);
    EXPECT_TRUE(upperUuid.match(reports.first()).hasMatch()) << reports.first().toStdString();
    const QString report = pending() + u'/' + reports.first();
    EXPECT_EQ(modeOf(report), 0600);
    const nlohmann::json written = nlohmann::json::parse(contentOf(report).toStdString(), nullptr, false);
    ASSERT_TRUE(written.is_object()) << contentOf(report).toStdString();
    // The six keys are the ones read below, so the count rules out any extra key. A missing key
    // reads as an empty string and fails its own comparison.
    EXPECT_EQ(written.size(), 6u);
    EXPECT_EQ(written.value("kind", ""), "ns_exception");
    EXPECT_EQ(written.value("crash_message", ""), "velmora-tool crash raise: uncaught exception");
    EXPECT_TRUE(kStamp.match(QString::fromStdString(written.value("occurred_at", ""))).hasMatch());
    EXPECT_EQ(written.value("arch", ""), machineName().toStdString());
    EXPECT_EQ(written.value("os_version", ""), osVersion().toStdString());
    const QString stack = QString::fromStdString(written.value("stack_trace", ""));
    EXPECT_TRUE(stack.contains(u"velmora-tool"_s)) << stack.toStdString();
    // More than one newline means the trace spans several frames and not just the line that names
    // the tool.
    EXPECT_GT(stack.count(u'\n'), 1);
}

const RaiseCase kRaiseCases[] = {
    { "SIGSEGV", SIGSEGV },
    { "SIGABRT", SIGABRT },
    { "SIGBUS", SIGBUS },
    { "SIGILL", SIGILL },
    { "SIGFPE", SIGFPE },
    { "exception", SIGABRT },
};

INSTANTIATE_TEST_SUITE_P(Signals, CrashRaise, testing::ValuesIn(kRaiseCases),
    [](const testing::TestParamInfo<RaiseCase> &info) { return std::string(info.param.how); });

// Two processes die one after the other over the same folder, and the marker has a fixed name.
// SIGSEGV with its newline is one byte longer than SIGBUS with its own, so a file overwritten
// without being cut would end in a second newline.
TEST_F(CrashReporterTest, ALaterSignalOverwritesTheMarker)
{
    ASSERT_TRUE(WIFSIGNALED(toolStatus({ u"crash"_s, u"raise"_s, u"SIGSEGV"_s })));
    ASSERT_TRUE(WIFSIGNALED(toolStatus({ u"crash"_s, u"raise"_s, u"SIGBUS"_s })));
    EXPECT_EQ(QDir(pending()).entryList(QDir::Files), QStringList { u"last-signal.sig"_s });
    EXPECT_EQ(contentOf(pending() + u"/last-signal.sig"_s), "SIGBUS\n");
}

TEST_F(CrashReporterTest, TheNextResendPostsTheExceptionAndItsAbortThenEmptiesTheFolder)
{
    ASSERT_TRUE(WIFSIGNALED(toolStatus({ u"crash"_s, u"raise"_s, u"exception"_s })));
    // One crash leaves two files here, the JSON report of the exception and the marker of the
    // abort that followed.
    ASSERT_EQ(QDir(pending()).entryList(QDir::Files).size(), 2);
    // An earlier run cached a manifest with crash telemetry on.
    {
        // Lives in its own scope so that it is gone before the tool runs; the child process has
        // its own memory and can only use what was stored outside this object.
        ManifestFetcherV2 fetcher;
        serveManifest(signedManifest(true, false, false));
        ASSERT_TRUE(waitForFuture(fetcher.fetch()));
        ASSERT_TRUE(fetcher.manifest());
    }
    m_server.setFallback({ .status = 200 });
    const qsizetype before = m_server.requestCount();

    const int status = toolStatus({ u"crash"_s, u"resend"_s });
    // Checked first, because WEXITSTATUS has a meaning only after a normal exit.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    const QList<LocalHttpServer::Request> requests = m_server.requests().mid(before);
    QStringList messages;
    for (const LocalHttpServer::Request &request : requests) {
        EXPECT_EQ(request.path, "/api/telemetry/crash");
        const nlohmann::json body = nlohmann::json::parse(request.body.toStdString(), nullptr, false);
        ASSERT_TRUE(body.is_object());
        // The kind is in the stored file but is not sent.
        EXPECT_FALSE(body.contains("kind"));
        messages << QString::fromStdString(body.value("crash_message", ""));
    }
    // The order of the two posts is not fixed, so the messages are sorted; the capital P comes
    // before the small v.
    messages.sort();
    EXPECT_EQ(messages,
        (QStringList { u"POSIX signal: SIGABRT (recovered from previous launch)"_s,
            u"velmora-tool crash raise: uncaught exception"_s }));
    EXPECT_EQ(QDir(pending()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}

TEST_F(CrashReporterTest, ResendOfAMissingFolderEndsAtOnce)
{
    ManifestFetcherV2 fetcher;
    TelemetryClient client(fetcher);
    // A missing folder means nothing to resend: no request goes out, and the folder is not created
    // along the way.
    const qsizetype before = m_server.requestCount();
    ASSERT_TRUE(waitForFuture(CrashReporter::resendPendingReports(pending(), client)));
    EXPECT_EQ(m_server.requestCount(), before);
    EXPECT_FALSE(QFileInfo::exists(pending()));
}

// At namespace scope because Qt takes a plain function as message handler, which cannot carry
// state. The lock is there because messages may come from any thread.
QMutex s_logMutex;
QStringList s_logLines;

void keepLine(QtMsgType, const QMessageLogContext &context, const QString &message)
{
    // The category may be null, and a string_view must not be built from a null pointer.
    if (std::string_view(context.category ? context.category : "") != "velmora.diagnostics")
        return;
    QMutexLocker lock(&s_logMutex);
    s_logLines << message;
}

TEST_F(CrashReporterTest, InstallingTwiceInstallsOnceAndMakesTheFolderPrivate)
{
    // A folder an older version left open to others becomes the owner's alone.
    ASSERT_TRUE(QDir().mkpath(pending()));
    // Set explicitly, since the mode mkpath leaves depends on the umask.
    ASSERT_EQ(::chmod(QFile::encodeName(pending()).constData(), 0755), 0);
    // Holds only while nothing has called install earlier in this process; the crashing tests
    // above leave that to child processes.
    EXPECT_FALSE(CrashReporter::pendingFolder());
    // In place for the two installs only, and the previous handler is back before any expectation
    // can fail.
    const QtMessageHandler previous = qInstallMessageHandler(keepLine);
    CrashReporter::install();
    CrashReporter::install();
    qInstallMessageHandler(previous);
    EXPECT_EQ(CrashReporter::pendingFolder(), pending());
    EXPECT_EQ(modeOf(pending()), 0700);
    QMutexLocker lock(&s_logMutex);
    // One line after two calls shows that the second install returned without doing the work
    // again.
    EXPECT_EQ(s_logLines, QStringList { u"crashreporter: installed (dir: %1)"_s.arg(pending()) });
    struct sigaction action {};
    // With a null new action sigaction changes nothing and just reports the current handler.
    ASSERT_EQ(::sigaction(SIGSEGV, nullptr, &action), 0);
    EXPECT_NE(action.sa_handler, SIG_DFL);
}

} // namespace
