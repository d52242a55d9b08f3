/*
 * Gives a test a throwaway home in which the loopback WebDAV server can be started with the real
 * rclone or with a recording script, plus helpers that look at the result from outside. The
 * scripts write their arguments and pids to files under $HOME, and the accessors read those files
 * back, polling where the script may not have got that far. The tool overrides set through
 * PlatformTools outlive the object unless cleared, so the destructor resets them once the server
 * is stopped. The free functions read /proc or talk to the server over TLS.
 */
#include "FileProviderFixtures.h"

#include <csignal>

#include <QDirIterator>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslError>

#include "Cloud/FileProviderRuzoda.h"
#include "Platform/PlatformPaths.h"
#include "Platform/PlatformTools.h"

using namespace Qt::StringLiterals;

RuzodaHome::RuzodaHome(const QString &timeScale)
{
    cloud.environment.set("VELMORA_TEST_TIME_SCALE", timeScale);
    // The log has to exist beforehand: without it the lines go to the system log only and
    // ruzodaLines() finds nothing.
    CloudHome::writeFile(cloud.file(u".velmora/state/cloud-mount.log"_s), "");
    const QString pkill = cloud.file(u"bin/pkill"_s);
    // "$*" puts one call on one line of pkill-calls, while "$@" hands the words on unchanged. The
    // absolute path keeps the script from calling itself.
    CloudHome::writeProgram(pkill,
        "printf '%s\\n' \"$*\" >> \"$HOME/pkill-calls\"\n"
        "exec /usr/bin/pkill \"$@\"");
    PlatformTools::setToolPathForTesting(Tool::Pkill, pkill);
}

RuzodaHome::~RuzodaHome()
{
    // The stop comes first because it calls pkill, which must still be this home's recording one.
    FileProviderRuzoda::shared().stopFileProviderRuzoda();
    PlatformTools::setToolPathForTesting(Tool::Pkill, std::nullopt);
    PlatformTools::setToolPathForTesting(Tool::Openssl, std::nullopt);
    PlatformTools::setRcloneCandidatesForTesting(std::nullopt);
}

QString RuzodaHome::stateFile(const QString &name) const
{
    return cloud.file(u".velmora/state/fp-webdav/"_s + name);
}

QString RuzodaHome::configPath() const
{
    return PlatformPaths::appGroupFolder() + u"fp-webdav.json"_s;
}

nlohmann::json RuzodaHome::config() const
{
    const QByteArray text = readAll(configPath());
    // The last argument turns exceptions off, so the empty bytes of a missing file give a
    // discarded value instead of a throw.
    return nlohmann::json::parse(text.constBegin(), text.constEnd(), nullptr, false);
}

QStringList RuzodaHome::ruzodaLines() const
{
    QStringList messages;
    const QString tag = u"  [FileProviderRuzoda] "_s;
    for (const QString &line : cloud.lines(u".velmora/state/cloud-mount.log"_s)) {
        const qsizetype at = line.indexOf(tag);
        // The tag counts only at column 19, straight after the time stamp; a line that mentions it
        // further along is dropped.
        if (at == 19)
            messages.append(line.mid(at + tag.size()));
    }
    return messages;
}

QStringList RuzodaHome::pkillCalls() const
{
    return cloud.lines(u"pkill-calls"_s);
}

void RuzodaHome::aliasCombineRemote()
{
    const QString served = cloud.folder(u"served"_s);
    ASSERT_TRUE(CloudHome::writeFile(served + u"/Home/notes.txt"_s, "notes"));
    int status = -1;
    cloud.rclone({ u"config"_s, u"create"_s, u"VelmoraCloud"_s, u"alias"_s, u"remote="_s + served }, &status);
    ASSERT_EQ(status, 0);
}

void RuzodaHome::fakeRclone(const QByteArray &behaviour)
{
    const QString fake = cloud.file(u"bin/rclone"_s);
    // The pid is written before the arguments, and the arguments are renamed into place, so once
    // serve-args exists both are complete. The default loop sleeps only 0.1 s at a time because
    // the shell runs its trap after the current sleep ends.
    CloudHome::writeProgram(fake,
        "echo $$ > \"$HOME/serve-pid\"\n"
        "printf '%s\\n' \"$@\" > \"$HOME/serve-args.part\" && mv \"$HOME/serve-args.part\" \"$HOME/serve-args\"\n"
            + (behaviour.isEmpty() ? QByteArray("trap 'exit 0' TERM\nwhile :; do sleep 0.1; done") : behaviour));
    PlatformTools::setRcloneCandidatesForTesting(QStringList { fake });
}

qint64 RuzodaHome::endedServePid() const
{
    return readAll(cloud.file(u"serve-pid"_s)).trimmed().toLongLong();
}

QStringList RuzodaHome::serveArgs() const
{
    const QString path = cloud.file(u"serve-args"_s);
    if (!QTest::qWaitFor([&] { return QFileInfo::exists(path); }, 60000))
        return {};
    return cloud.lines(u"serve-args"_s);
}

qint64 RuzodaHome::servePid() const
{
    const QString path = cloud.file(u"serve-pid"_s);
    // The shell creates serve-pid empty before echo fills it, so the size is polled and not mere
    // existence.
    if (!QTest::qWaitFor([&] { return QFileInfo(path).size() > 0; }, 60000))
        return 0;
    return readAll(path).trimmed().toLongLong();
}

std::optional<qint64> RuzodaHome::realServerPid() const
{
    const QString cert = stateFile(u"cert.pem"_s);
    QDirIterator processes(u"/proc"_s, QDir::Dirs | QDir::NoDotAndDotDot);
    while (processes.hasNext()) {
        processes.next();
        bool number = false;
        const qint64 pid = processes.fileName().toLongLong(&number);
        if (!number)
            continue;
        const QStringList words = commandLineOf(pid);
        // Other homes may have servers running too; the certificate path is what ties a process to
        // this one.
        if (words.size() > 3 && words[1] == u"serve"_s && words[2] == u"webdav"_s && words.contains(cert))
            return pid;
    }
    return std::nullopt;
}

DavAnswer propfindRoot(int port, const QString &user, const QString &password, const QByteArray &certificatePem)
{
    const QList<QSslCertificate> pinned = QSslCertificate::fromData(certificatePem, QSsl::Pem);
    DavAnswer answer;
    // Exactly one certificate is needed, as it is both the only trusted one and the one the host
    // name exception is tied to.
    if (pinned.size() != 1) {
        answer.error = u"no certificate"_s;
        return answer;
    }
    QNetworkAccessManager manager;
    QNetworkRequest request(QUrl(u"https://127.0.0.1:"_s + QString::number(port) + u'/'));
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setCaCertificates(pinned);
    request.setSslConfiguration(tls);
    request.setRawHeader("Depth", "1");
    request.setRawHeader("Authorization", "Basic " + (user + u':' + password).toUtf8().toBase64());
    QNetworkReply *reply = manager.sendCustomRequest(request, "PROPFIND");
    // The certificate names no host: only that mismatch, for exactly this certificate, is let go.
    reply->ignoreSslErrors({ QSslError(QSslError::HostNameMismatch, pinned.first()) });
    if (!QTest::qWaitFor([reply] { return reply->isFinished(); }, 60000))
        answer.error = u"no answer within 60 s"_s;
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.body = reply->readAll();
    // Qt also reports a 401 as an error. The text is kept only when no HTTP status arrived, so
    // callers can compare the status alone.
    if (answer.error.isEmpty() && reply->error() != QNetworkReply::NoError && answer.status == 0)
        answer.error = reply->errorString();
    delete reply;
    return answer;
}

QString webdavStopCall()
{
    QString certificate;
    // Puts a backslash before each special character: "/cert.pem" becomes "/cert\.pem", whose dot
    // matches a dot only.
    for (const QChar c : QDir::homePath() + u"/.velmora/state/fp-webdav/cert.pem"_s)
        certificate += (QStringLiteral(".[]{}()*+?^$|\\").contains(c) ? u"\\"_s : QString()) + c;
    // The closing "( |$)" makes the path end there, so a longer path that starts the same way does
    // not match.
    return u"-u "_s + QString::number(::getuid())
        + u" -f rclone serve webdav VelmoraCloud: --addr 127\\.0\\.0\\.1:[0-9]+ --cert "_s + certificate + u"( |$)"_s;
}

bool processAlive(qint64 pid)
{
    // Signal 0 only tests for the process. Pids of 0 and below are ruled out first, since kill()
    // takes them for process groups and could succeed.
    if (pid <= 0 || ::kill(static_cast<pid_t>(pid), 0) != 0)
        return false;
    const QByteArray stat = readAll(u"/proc/%1/stat"_s.arg(pid));
    // The command name stands in parentheses and may hold a ")" itself, so the last one is sought.
    // The state letter follows two characters on: in "12 (a) b) Z 1" that is Z.
    const qsizetype close = stat.lastIndexOf(')');
    return close < 0 || stat.mid(close + 2, 1) != "Z";
}

QStringList commandLineOf(qint64 pid)
{
    QStringList words;
    for (const QByteArray &word : readAll(u"/proc/%1/cmdline"_s.arg(pid)).split('\0'))
        words.append(QString::fromUtf8(word));
    // Each word in cmdline ends with a NUL, so the split leaves an empty last piece. For a process
    // that is gone this leaves an empty list.
    if (!words.isEmpty() && words.last().isEmpty())
        words.removeLast();
    return words;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}
