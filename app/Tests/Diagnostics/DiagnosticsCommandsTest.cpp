/*
 * Runs the velmora-tool binary as a child process and checks its exit code, its output, the files
 * it leaves and the requests it sends. A test queues the service's answers first, then calls
 * tool(), which blocks until the process ends, and then inspects the ToolRun and the server's
 * recorded requests. State passes from one run to the next through the test's HOME, so the order
 * of commands within a test matters: a PIN printed by one run is sealed into the manifest that
 * later runs read.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QProcess>
#include <QRegularExpression>

#include "DiagnosticsFixture.h"
#include "Diagnostics/ApplicationIdentifier.h"
#include "Support/FileChecks.h"
#include "Support/QtPrinters.h"
#include "Support/TreeFiles.h"

using namespace Qt::StringLiterals;
using FileChecks::contentOf;

namespace
{

constexpr char kTargeted[] = "Targeted — debug uploads are enabled for this install.";
constexpr char kPinMismatch[] = "Your Application ID is on the list but your local PIN doesn't match what support set. "
                                "Re-share your current PIN with support.";

struct ToolRun {
    // Stays -1 when the process never started, timed out or crashed, so it can't be mistaken for
    // an exit code of 0.
    int exitCode = -1;
    // Kept as raw bytes because `debug bundle` writes a gzip archive to standard output.
    QByteArray out;
    QString err;
};

// velmora-tool as a user runs it, against the test's HOME, bundle and service.
class DiagnosticsCommands : public DiagnosticsFixture
{
protected:
    void SetUp() override
    {
        DiagnosticsFixture::SetUp();
        // Climbs two levels from the resources folder to the bundle folder; absolutePath folds the
        // dots away. It must be set before tool() starts a process, since the child takes its
        // environment at that moment.
        m_environment.set("VELMORA_BUNDLE_DIR", QDir(m_bundle.resources() + u"/../.."_s).absolutePath());
    }

    ToolRun tool(const QStringList &arguments)
    {
        QProcess process;
        // No environment is given, so the child inherits the test's own, including the service
        // addresses set by the fixture.
        process.start(qEnvironmentVariable("VELMORA_BUILD_DIR") + u"/bin/velmora-tool"_s, arguments);
        ToolRun run;
        // Blocks until the process ends, so answers have to be queued before tool() is called.
        // False covers a failed start as well as 240 seconds running out.
        if (!process.waitForFinished(240000)) {
            ADD_FAILURE() << "velmora-tool did not end";
            process.kill();
            process.waitForFinished();
            return run;
        }
        // Qt gives a meaningful exitCode only after a normal exit, so a crash is reported as -1.
        run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        run.out = process.readAllStandardOutput();
        run.err = QString::fromUtf8(process.readAllStandardError());
        return run;
    }

    QString velmora(const QString &relative) const
    {
        return m_home.file(u".velmora/"_s + relative);
    }

    void write(const QString &relative, const QByteArray &content)
    {
        // A fatal assertion ends this helper, not the test that called it; the test runs on with
        // the failure recorded.
        ASSERT_TRUE(QDir().mkpath(QFileInfo(velmora(relative)).path()));
        ASSERT_TRUE(TreeFiles::writeFile(velmora(relative), content));
    }
};

TEST_F(DiagnosticsCommands, SupportTargetsThisInstallThenTheUserUploadsAndSwitchesOff)
{
    write(u"velmora.log"_s, "2026-12-17 moved ~/Movies\n2026-12-17 verified\n");
    write(u"velmora.conf"_s, "NVMe=/Volumes/NVMe\nLOW_SPACE_WARN_GB=20\n");
    write(u"state/status.json"_s, R"({"running":true})");
    write(u"state/app-moves/Editor.json"_s, R"({"app":"Editor.app"})");

    // The user hands support the Application ID and PIN; support seals the PIN into the manifest.
    const ToolRun pin = tool({ u"debug"_s, u"pin"_s });
    ASSERT_EQ(pin.exitCode, 0) << pin.err.toStdString();
    const QString firstPin = QString::fromUtf8(pin.out).trimmed();
    // Checked before sealing, because the rest of the test relies on this PIN being the one in the
    // manifest.
    ASSERT_EQ(firstPin.size(), 8);
    const QByteArray manifest
        = signedManifest(false, false, false, PinSealer::targetsJson({ PinSealer::seal(applicationID(), firstPin) }));

    // The same signed bytes are queued again before each later run that needs the manifest.
    // Between the first status and the last, it is the local PIN that changes, not the manifest.
    serveManifest(manifest);
    const ToolRun status = tool({ u"debug"_s, u"status"_s });
    ASSERT_EQ(status.exitCode, 0) << status.err.toStdString();
    EXPECT_TRUE(status.out.contains(kTargeted)) << status.out.toStdString();
    EXPECT_TRUE(status.out.contains(applicationID().toUtf8()));

    m_server.enqueue({ .status = 200,
        .body = R"({"ok":true,"log_id":"log-42","size_bytes":2048,"sha256":"c0ffee","expires_at":"2027-01-01T00:00:00Z"})",
        .path = u"/api/debug/upload"_s });
    serveManifest(manifest);
    const ToolRun upload = tool({ u"debug"_s, u"upload"_s, u"--note"_s, u"ticket 42: moves stall"_s });
    ASSERT_EQ(upload.exitCode, 0) << upload.err.toStdString();
    // These are the service's canned values passed through, not measurements of the bundle; `ok`
    // is not printed.
    EXPECT_EQ(upload.out, "log_id: log-42\nsize_bytes: 2048\nsha256: c0ffee\nexpires_at: 2027-01-01T00:00:00Z\n");

    // The service holds a bundle that tar unpacks into copies of the files.
    LocalHttpServer::Request sent;
    // Requests for the manifest are recorded too, so the upload is picked out by path. If there
    // was none, sent keeps an empty body and the assertion below stops the test.
    for (const LocalHttpServer::Request &request : m_server.requests()) {
        if (request.path == "/api/debug/upload")
            sent = request;
    }
    ASSERT_FALSE(sent.body.isEmpty());
    EXPECT_EQ(sent.header("X-Client-Note"), "ticket 42: moves stall");
    QTemporaryDir out;
    ASSERT_TRUE(TreeFiles::writeFile(out.filePath(u"bundle.tar.gz"_s), sent.body));
    ASSERT_TRUE(TreeFiles::run(u"tar"_s, { u"-xzf"_s, out.filePath(u"bundle.tar.gz"_s), u"-C"_s, out.path() }));
    // The archive holds the files under velmora/, without the leading dot of the folder in HOME.
    for (const QString &file : { u"velmora.log"_s, u"velmora.conf"_s, u"state/status.json"_s, u"state/app-moves/Editor.json"_s })
        EXPECT_EQ(contentOf(out.filePath(u"velmora/"_s + file)), contentOf(velmora(file))) << file.toStdString();
    // With exceptions off, bad JSON yields a discarded value, which is_object then rejects instead
    // of throwing.
    const nlohmann::json record = nlohmann::json::parse(contentOf(out.filePath(u"manifest.json"_s)).toStdString(), nullptr, false);
    ASSERT_TRUE(record.is_object());
    EXPECT_EQ(record.value("client_note", ""), "ticket 42: moves stall");
    EXPECT_EQ(record.value("application_id", ""), applicationID().toStdString());

    // Switching off: the service is told, the PIN changes, support's entry no longer matches.
    m_server.enqueue({ .status = 200, .path = u"/api/debug/disable"_s });
    serveManifest(manifest);
    const ToolRun disable = tool({ u"debug"_s, u"disable"_s });
    EXPECT_EQ(disable.exitCode, 0) << disable.err.toStdString();
    const ToolRun newPin = tool({ u"debug"_s, u"pin"_s });
    ASSERT_EQ(newPin.exitCode, 0);
    const QString secondPin = QString::fromUtf8(newPin.out).trimmed();
    EXPECT_EQ(secondPin.size(), 8);
    EXPECT_NE(secondPin, firstPin);
    // This manifest still seals firstPin, so the Application ID matches while the PIN does not,
    // which gives the mismatch text rather than the targeted one.
    serveManifest(manifest);
    const ToolRun after = tool({ u"debug"_s, u"status"_s });
    ASSERT_EQ(after.exitCode, 0);
    EXPECT_TRUE(after.out.contains(kPinMismatch)) << after.out.toStdString();

    // No PIN, sealed or plain, is ever written to the tool's log.
    for (const ToolRun &run : { pin, status, upload, disable, newPin, after }) {
        // Standard error alone is searched, since `debug pin` prints the PIN on standard output.
        EXPECT_FALSE(run.err.contains(firstPin));
        EXPECT_FALSE(run.err.contains(secondPin));
    }
}

TEST_F(DiagnosticsCommands, EventsAndTheBundleFromTheCommandLine)
{
    // Only the events switch is on here; crash and perf are off.
    serveManifest(signedManifest(false, false, true));
    m_server.enqueue({ .status = 204, .path = u"/api/telemetry/event"_s });
    const ToolRun event = tool({ u"telemetry"_s, u"event"_s, u"app_launch"_s, u"version=3.1.0"_s });
    ASSERT_EQ(event.exitCode, 0) << event.err.toStdString();
    const QList<LocalHttpServer::Request> requests = m_server.requests();
    // Exactly two requests: one for the manifest and one for the event.
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests.last().path, "/api/telemetry/event");
    // The body is matched from both ends because the time in between differs from run to run; the
    // Z closes that time.
    EXPECT_TRUE(requests.last().body.startsWith(R"({"event":"app_launch","occurred_at":")"));
    EXPECT_TRUE(requests.last().body.endsWith(R"(Z","props":{"version":"3.1.0"}})"));

    write(u"velmora.log"_s, "a line\n");
    const ToolRun bundle = tool({ u"debug"_s, u"bundle"_s, u"--note"_s, u"hello"_s });
    ASSERT_EQ(bundle.exitCode, 0) << bundle.err.toStdString();
    QTemporaryDir out;
    ASSERT_TRUE(TreeFiles::writeFile(out.filePath(u"b.tar.gz"_s), bundle.out));
    QString listing;
    ASSERT_TRUE(TreeFiles::run(u"tar"_s, { u"-tzf"_s, out.filePath(u"b.tar.gz"_s) }, &listing));
    // An exact listing: files that don't exist, such as velmora.conf, are left out without failing
    // the command.
    EXPECT_EQ(listing, u"manifest.json\nvelmora/velmora.log\n"_s);

    const ToolRun wrong = tool({ u"debug"_s, u"pin"_s, u"--twice"_s });
    // A wrong option has an exit code of its own, apart from the 1 of an expired token or a
    // refusal.
    EXPECT_EQ(wrong.exitCode, 64);
}

TEST_F(DiagnosticsCommands, FeedbackFromCodeToReferenceId)
{
    m_server.enqueue({ .status = 200, .body = R"({"ok":true,"expires_in":600})", .path = u"/api/feedback/request-otp"_s });
    const ToolRun code = tool({ u"feedback"_s, u"request-otp"_s, u"Ada@Example.com"_s });
    ASSERT_EQ(code.exitCode, 0) << code.err.toStdString();
    EXPECT_EQ(code.out, "expires_in: 600\n");

    m_server.enqueue({ .status = 200, .body = R"({"ok":true,"token":"tok-5","expires_in":900})",
        .path = u"/api/feedback/verify-otp"_s });
    const ToolRun verify = tool({ u"feedback"_s, u"verify"_s, u"ada@example.com"_s, u"123456"_s });
    ASSERT_EQ(verify.exitCode, 0) << verify.err.toStdString();
    const QList<QByteArray> lines = verify.out.split('\n');
    // Guards at(2) below. Splitting at newlines also leaves an empty last item after the final
    // newline.
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines.at(0), "token: tok-5");
    EXPECT_EQ(lines.at(1), "expires_in: 900");
    // The service's answer has no issued_at; the tool adds it. The test hands it back to submit
    // with the 900 seconds, so that the token's end can be worked out.
    const QString issuedAt = QString::fromUtf8(lines.at(2).mid(QByteArray("issued_at: ").size()));

    m_server.enqueue({ .status = 200, .body = R"({"ok":true,"id":"FB-77"})", .path = u"/api/feedback/submit"_s });
    const ToolRun submit = tool({ u"feedback"_s, u"submit"_s, u"tok-5"_s, u"900"_s, issuedAt, u"name=Ada"_s,
        u"email=ada@example.com"_s, u"category=idea"_s, u"message_plain=More colours"_s });
    ASSERT_EQ(submit.exitCode, 0) << submit.err.toStdString();
    EXPECT_EQ(submit.out, "id: FB-77\n");
    // Compared byte for byte, so field order counts, and message_html is sent empty although it
    // was not given.
    EXPECT_EQ(m_server.requests().last().body,
        R"({"token":"tok-5","name":"Ada","email":"ada@example.com","category":"idea","message_html":"",)"
        R"("message_plain":"More colours"})");

    // A token past its end is not sent; a refusal prints the service's sentence.
    const ToolRun expired = tool({ u"feedback"_s, u"submit"_s, u"tok-5"_s, u"900"_s, u"2020-01-01T00:00:00Z"_s });
    EXPECT_EQ(expired.exitCode, 1);
    m_server.enqueue({ .status = 401, .body = R"({"ok":false,"error":"bad_code","detail":"That code is wrong."})",
        .path = u"/api/feedback/verify-otp"_s });
    const ToolRun refused = tool({ u"feedback"_s, u"verify"_s, u"ada@example.com"_s, u"000000"_s });
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.err.contains(u"That code is wrong."_s)) << refused.err.toStdString();
    // The four are request-otp, verify, submit and the refused verify; had the expired submission
    // gone out, there would be five.
    EXPECT_EQ(m_server.requestCount(), 4);
}

TEST_F(DiagnosticsCommands, ATargetedInstallCapturesOnceTheUserConsents)
{
    const ToolRun pin = tool({ u"debug"_s, u"pin"_s });
    ASSERT_EQ(pin.exitCode, 0) << pin.err.toStdString();
    const QByteArray manifest = signedManifest(false, false, false,
        PinSealer::targetsJson({ PinSealer::seal(applicationID(), QString::fromUtf8(pin.out).trimmed()) }));

    // Support's entry arrives: the user is asked, nothing is captured yet.
    serveManifest(manifest);
    const ToolRun apply = tool({ u"debug-log"_s, u"apply"_s });
    ASSERT_EQ(apply.exitCode, 0) << apply.err.toStdString();
    EXPECT_EQ(apply.out, "active: no\npending consent: yes\n");
    // The folder itself must be absent, not just empty, until the user consents.
    EXPECT_FALSE(QFileInfo::exists(velmora(u"debug-capture"_s)));

    // Consent: a snapshot is written at once.
    serveManifest(manifest);
    const ToolRun accept = tool({ u"debug-log"_s, u"accept"_s });
    ASSERT_EQ(accept.exitCode, 0) << accept.err.toStdString();
    // Anchored at both ends, so extra output fails the match. Group 1 is the file name, with
    // dashes in the time where colons would stand, as in snapshot-2026-01-02T03-04-05Z.json.
    static const QRegularExpression state(
        uR"(^active: yes\npending consent: no\nsnapshot: (snapshot-\d{4}-\d\d-\d\dT\d\d-\d\d-\d\dZ\.json)\n$)"_s);
    const QRegularExpressionMatch match = state.match(QString::fromUtf8(accept.out));
    ASSERT_TRUE(match.hasMatch()) << accept.out.toStdString();
    const QString snapshot = velmora(u"debug-capture/"_s + match.captured(1));
    // Owner-only modes: other accounts can neither list the folder nor read the snapshot.
    EXPECT_EQ(FileChecks::modeOf(velmora(u"debug-capture"_s)), 0700);
    EXPECT_EQ(FileChecks::modeOf(snapshot), 0600);
    const nlohmann::json written = nlohmann::json::parse(contentOf(snapshot).toStdString(), nullptr, false);
    ASSERT_TRUE(written.is_object());
    EXPECT_TRUE(written.contains("process"));
    EXPECT_TRUE(accept.err.contains(u"[LocalDebugLogger] started — capturing to "_s + velmora(u"debug-capture"_s)))
        << accept.err.toStdString();

    // The folder's size is what the file system allocated for it.
    struct stat facts {};
    ASSERT_EQ(::lstat(QFile::encodeName(snapshot).constData(), &facts), 0);
    const ToolRun size = tool({ u"debug-log"_s, u"size"_s });
    ASSERT_EQ(size.exitCode, 0);
    // st_blocks counts units of 512 bytes whatever the file system's block size, so a short file
    // holding 8 blocks counts as 4096. The expected figure covers the snapshot alone, so anything
    // else counted in the folder would break the match.
    EXPECT_EQ(size.out, QByteArray::number(static_cast<qint64>(facts.st_blocks) * 512) + '\n');
}

TEST_F(DiagnosticsCommands, APerformanceSampleGoesOutWhileTheSwitchIsOn)
{
    serveManifest(signedManifest(false, true, false));
    // The sample has no queued answer of its own, so it is left to this fallback.
    m_server.setFallback({ .status = 200 });
    const ToolRun sample = tool({ u"perf"_s, u"sample"_s });
    ASSERT_EQ(sample.exitCode, 0) << sample.err.toStdString();
    QList<LocalHttpServer::Request> perf;
    for (const LocalHttpServer::Request &request : m_server.requests()) {
        if (request.path == "/api/telemetry/perf")
            perf << request;
    }
    ASSERT_EQ(perf.size(), 1);
    const nlohmann::json body = nlohmann::json::parse(perf.first().body.toStdString(), nullptr, false);
    ASSERT_TRUE(body.is_object()) << perf.first().body.toStdString();
    EXPECT_TRUE(body.contains("sampled_at"));
    // The defaults are picked to fail: a missing ram_mb reads as 0, and a missing in_flight_moves
    // as -1.
    EXPECT_GT(body.value("ram_mb", 0), 0);
    EXPECT_TRUE(body.contains("disk_used_gb"));
    EXPECT_EQ(body.value("in_flight_moves", -1), 0);
}

} // namespace
