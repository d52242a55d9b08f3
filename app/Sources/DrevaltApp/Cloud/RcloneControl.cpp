/*
 * Runs one HTTP request against a short-lived local rclone server and turns the answer into a
 * result. Both configChange and reveal go through post, which launches the server, learns its port
 * from the log, sends the request and stops the server again before returning. Failure is judged
 * in layers: first whether an HTTP answer came back, then its status, then what the JSON body
 * says. Nothing is kept from one call to the next, so each one pays for a full server start.
 */
#include "Cloud/RcloneControl.h"

#include <csignal>
#include <sys/prctl.h>

#include <QDeadlineTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>

#include "Platform/SecureRandom.h"

using namespace Qt::StringLiterals;

namespace
{

// The server's start and each wait for its reply; rclone answers these requests at once.
constexpr int kStartMilliseconds = 60'000;
constexpr int kReplyMilliseconds = 300'000;
constexpr int kStopMilliseconds = 10'000;
constexpr int kCredentialBytes = 24;

// Hex turns the 24 bytes into 48 characters from 0-9 and a-f, so no ":" can occur and the
// "user:pass" pair built in post splits in one place.
std::optional<QString> randomCredential()
{
    const std::optional<QByteArray> bytes = SecureRandom::bytes(kCredentialBytes);
    if (!bytes)
        return std::nullopt;
    return QString::fromLatin1(bytes->toHex());
}

// Asks first and kills after 10 seconds. The second wait lets the killed child be collected before
// its QProcess is destroyed, so the worst case is about 20 seconds.
void stop(QProcess &server)
{
    if (server.state() == QProcess::NotRunning)
        return;
    server.terminate();
    if (!server.waitForFinished(kStopMilliseconds)) {
        server.kill();
        server.waitForFinished(kStopMilliseconds);
    }
}

// The port from "Serving remote control on http://127.0.0.1:<port>/", read from the server's
// log as it comes; none when it ends or stays silent first. `log` keeps what it printed.
std::optional<quint16> waitForAddress(QProcess &server, QByteArray &log)
{
    static const QRegularExpression kServing(u"Serving remote control on http://127\\.0\\.0\\.1:(\\d+)/"_s);
    const QDeadlineTimer deadline(kStartMilliseconds);
    while (!deadline.hasExpired()) {
        // Reading comes before the state check below, so the last words of a server that has just
        // ended still reach `log` and the caller's failure text.
        log += server.readAllStandardError();
        const QRegularExpressionMatch match = kServing.match(QString::fromUtf8(log));
        if (match.hasMatch()) {
            bool ok = false;
            const uint port = match.captured(1).toUInt(&ok);
            if (ok && port > 0 && port <= 65535)
                return static_cast<quint16>(port);
            return std::nullopt;
        }
        if (server.state() == QProcess::NotRunning)
            return std::nullopt;
        // Waits at most a second at a time, so that the server's end and the deadline are both
        // noticed.
        server.waitForReadyRead(static_cast<int>(std::min<qint64>(deadline.remainingTime(), 1000)));
    }
    return std::nullopt;
}

RcloneControl::Reply exchange(quint16 port, const QString &path, const QByteArray &authorization, const QByteArray &body)
{
    RcloneControl::Reply reply;
    QTcpSocket socket;
    socket.connectToHost(u"127.0.0.1"_s, port);
    if (!socket.waitForConnected(kStartMilliseconds)) {
        reply.failure = socket.errorString();
        return reply;
    }
    // HTTP/1.0: one request, the reply whole and unchunked, then the server closes.
    QByteArray request = "POST /" + path.toUtf8() + " HTTP/1.0\r\nHost: 127.0.0.1\r\n";
    request += "Authorization: Basic " + authorization + "\r\n";
    request += "Content-Type: application/json\r\n";
    request += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n";
    request += body;
    // This only queues the bytes; with no event loop running here, the waits in the loop below
    // send them.
    socket.write(request);
    QByteArray received;
    const QDeadlineTimer deadline(kReplyMilliseconds);
    while (socket.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired()) {
        socket.waitForReadyRead(1000);
        received += socket.readAll();
    }
    // Picks up what arrived together with the server's closing of the connection, after which the
    // loop no longer runs.
    received += socket.readAll();
    const qsizetype headEnd = received.indexOf("\r\n\r\n");
    if (!received.startsWith("HTTP/") || headEnd < 0) {
        reply.failure = u"The rclone control server gave no reply."_s;
        return reply;
    }
    const QList<QByteArray> statusLine = received.left(received.indexOf("\r\n")).split(' ');
    reply.reached = true;
    // "HTTP/1.0 200 OK" gives 200. A missing or non-numeric second word gives 0, which the callers
    // treat like any other status than 200.
    reply.httpStatus = statusLine.value(1).toInt();
    reply.body = received.mid(headEnd + 4);
    return reply;
}

// A missing key, a null and a value of another type all read as empty text.
std::string textOf(const nlohmann::json &object, const char *key)
{
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

} // namespace

RcloneControl::Reply RcloneControl::post(const QString &rclone, const QString &path, const nlohmann::json &body)
{
    Reply reply;
    const std::optional<QString> user = randomCredential();
    const std::optional<QString> pass = randomCredential();
    if (!user || !pass) {
        reply.failure = u"No secure random bytes were available for the rclone control server."_s;
        return reply;
    }
    QProcess server;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"RCLONE_RC_USER"_s, *user);
    environment.insert(u"RCLONE_RC_PASS"_s, *pass);
    server.setProcessEnvironment(environment);
    server.setProgram(rclone);
    // Port 0 lets the system pick a free port, which is why the real one has to be read from the
    // log.
    server.setArguments({ u"rcd"_s, u"--rc-addr"_s, u"127.0.0.1:0"_s });
    server.setStandardOutputFile(QProcess::nullDevice());
    // Linux sends this signal when the thread that launched the child ends, not just the whole
    // process. That thread stays in this function until the server is stopped.
    server.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    server.start();
    if (!server.waitForStarted(kStartMilliseconds)) {
        reply.failure = u"Failed to launch rclone: "_s + server.errorString();
        return reply;
    }
    QByteArray log;
    const std::optional<quint16> port = waitForAddress(server, log);
    if (!port) {
        // Stopping first makes the read that follows cover everything the server printed up to its
        // end.
        stop(server);
        log += server.readAllStandardError();
        reply.failure = QString::fromUtf8(log).trimmed();
        if (reply.failure.isEmpty())
            reply.failure = u"The rclone control server did not start."_s;
        return reply;
    }
    const QByteArray authorization = (user->toUtf8() + ':' + pass->toUtf8()).toBase64();
    // dump() throws on text that is not valid UTF-8, so strings in `body` must be UTF-8, as
    // QString::toStdString() gives.
    reply = exchange(*port, path, authorization, QByteArray::fromStdString(body.dump()));
    stop(server);
    return reply;
}

RcloneRunResult RcloneControl::configChange(const QString &rclone, const QString &path, const nlohmann::json &body)
{
    const Reply reply = post(rclone, path, body);
    if (!reply.reached)
        return { false, reply.failure };
    const nlohmann::json parsed = nlohmann::json::parse(reply.body.toStdString(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object())
        return { false, QString::fromUtf8(reply.body).trimmed() };
    if (reply.httpStatus != 200)
        return { false, QString::fromStdString(textOf(parsed, "error")) };
    // The command line's own form of the reply: its four members in its order.
    nlohmann::ordered_json shown;
    // A member the reply lacks is shown as null. A plain json object would sort the keys and put
    // Error first.
    for (const char *key : { "State", "Option", "Error", "Result" })
        shown[key] = parsed.contains(key) ? parsed.at(key) : nlohmann::json();
    // An empty State and Error settle the change; {"State": "x", "Error": ""} does not, though its
    // text is still returned as the output.
    const bool settled = textOf(parsed, "State").empty() && textOf(parsed, "Error").empty();
    return { settled, QString::fromStdString(shown.dump(1, '\t')) };
}

std::optional<QString> RcloneControl::reveal(const QString &rclone, const QString &obscured)
{
    // An obscured value is URL-safe base64 and may begin with "-": "--" keeps it from reading as a flag.
    const nlohmann::json body = { { "command", "reveal" }, { "arg", { "--", obscured.toStdString() } } };
    const Reply reply = post(rclone, u"core/command"_s, body);
    if (!reply.reached || reply.httpStatus != 200)
        return std::nullopt;
    const nlohmann::json parsed = nlohmann::json::parse(reply.body.toStdString(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object())
        return std::nullopt;
    const auto error = parsed.find("error");
    // Status 200 tells only that the server handled the request; the command's own outcome is in
    // "error". Unless that is present and false, there is no value.
    if (error == parsed.end() || !error->is_boolean() || error->get<bool>())
        return std::nullopt;
    return QString::fromStdString(textOf(parsed, "result")).trimmed();
}
