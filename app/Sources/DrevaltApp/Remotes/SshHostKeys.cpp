/*
 * Fetches a server's SSH host keys with ssh-keyscan, compares them with those stored in the
 * application's known_hosts file and rewrites that file when keys are accepted. Scan output and
 * stored file go through the same line parser, so their keys compare directly by type and decoded
 * bytes. The file is read afresh for each question; nothing is cached. hostPattern() gives the
 * name under which trust() writes and standing() looks up, so both must use it.
 */
#include "Remotes/SshHostKeys.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include "Platform/AtomicFile.h"
#include "Platform/PlatformTools.h"
#include "Platform/ProcessEngine.h"

using namespace Qt::StringLiterals;

namespace
{

// Bounds the whole ssh-keyscan run, while its own -T 10 is a timeout on the connection.
constexpr double kKeyscanLimitSeconds = 30;

struct KnownHostsLine {
    QStringList hosts;
    std::optional<SshHostKeys::Key> key;
};

// "<hosts> <type> <base64> [comment]"; no key for a comment, a marker line or anything else.
KnownHostsLine parseKnownHostsLine(const QByteArray &text)
{
    // Simplifying first folds tabs and repeated blanks and drops a trailing carriage return, so
    // the base64 text is always field 2. Words of a comment fall into later fields and are
    // ignored.
    const QList<QByteArray> fields = text.simplified().split(' ');
    if (fields.size() < 3 || fields.first().startsWith('#') || fields.first().startsWith('@'))
        return {};
    // Strict decoding: damaged base64 yields no key instead of a different one made from the
    // readable part.
    const auto decoded = QByteArray::fromBase64Encoding(fields.at(2), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty())
        return {};
    return { QString::fromUtf8(fields.first()).split(u','),
        SshHostKeys::Key { QString::fromUtf8(fields.at(1)), decoded.decoded } };
}

QList<QByteArray> knownHostsLines()
{
    QFile file(SshHostKeys::knownHostsPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArray> lines = file.readAll().split('\n');
    // Text ending in a line break splits into one empty piece too many. Left in, it would add a
    // blank line to the file at each trust().
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QList<SshHostKeys::Key> knownHostsKeys(const QString &pattern)
{
    QList<SshHostKeys::Key> keys;
    for (const QByteArray &text : knownHostsLines()) {
        const KnownHostsLine line = parseKnownHostsLine(text);
        if (line.key && line.hosts.contains(pattern))
            keys.append(*line.key);
    }
    return keys;
}

} // namespace

QString SshHostKeys::Key::fingerprint() const
{
    const QByteArray digest = QCryptographicHash::hash(blob, QCryptographicHash::Sha256);
    // The 32-byte digest makes 44 base64 characters, the last a "="; 43 remain.
    return u"SHA256:"_s + QString::fromLatin1(digest.toBase64(QByteArray::OmitTrailingEquals));
}

QList<SshHostKeys::Key> SshHostKeys::parseKeyLines(const QByteArray &output)
{
    QList<Key> keys;
    for (const QByteArray &text : output.split('\n')) {
        const KnownHostsLine line = parseKnownHostsLine(text);
        if (line.key && !keys.contains(*line.key))
            keys.append(*line.key);
    }
    return keys;
}

QFuture<SshHostKeys::Scan> SshHostKeys::scan(const QString &host, const QString &port)
{
    return QtConcurrent::run(QThreadPool::globalInstance(), [host, port] {
        ProcessEngine::Request request;
        request.launchPath = PlatformTools::path(Tool::SshKeyscan);
        // "--": a host that begins with "-" stays a host.
        request.args = { u"-T"_s, u"10"_s, u"-p"_s, port, u"--"_s, host };
        request.timeoutSeconds = kKeyscanLimitSeconds;
        // Error output is kept apart so that only standard output is parsed for keys, yet it is
        // captured for the message to the user.
        request.mergeStderr = false;
        request.captureStderr = true;
        const ProcessEngine::Finished done = ProcessEngine::shared().runToEnd(request);
        if (!done.launched)
            return Scan { std::nullopt, done.launchError };
        const QList<Key> keys = parseKeyLines(done.output);
        QString said = QString::fromUtf8(done.errorOutput + done.output).trimmed();
        if (said.isEmpty())
            said = done.timedOut ? u"ssh-keyscan did not finish in time."_s : u"The server sent no host key."_s;
        // The parsed keys alone decide: keys that arrived count even if the run reported errors or
        // ran out of time.
        return Scan { keys.isEmpty() ? std::nullopt : std::optional(keys), said };
    });
}

QString SshHostKeys::hostPattern(const QString &host, const QString &port)
{
    // Port 2222 on nas.local gives "[nas.local]:2222", so two servers on one host keep separate
    // keys.
    return port == u"22"_s ? host : u"[%1]:%2"_s.arg(host, port);
}

QString SshHostKeys::knownHostsPath()
{
    return QDir::homePath() + u"/.velmora/ssh/known_hosts"_s;
}

SshHostKeys::Standing SshHostKeys::standing(const QString &host, const QString &port, const QList<Key> &keys)
{
    const QList<Key> stored = knownHostsKeys(hostPattern(host, port));
    // Must come before the comparison: without stored keys each offered key would look like a
    // changed one.
    if (stored.isEmpty())
        return Standing::Unknown;
    for (const Key &key : keys) {
        if (!stored.contains(key))
            return Standing::Changed;
    }
    // With keys A and B stored, offering A alone is Trusted, and A with C is Changed. An empty
    // list passes the loop untested, so it is turned into Changed here.
    return keys.isEmpty() ? Standing::Changed : Standing::Trusted;
}

bool SshHostKeys::isTrusted(const QString &host, const QString &port, const QList<Key> &keys)
{
    return standing(host, port, keys) == Standing::Trusted;
}

std::optional<QString> SshHostKeys::trust(const QString &host, const QString &port, const QList<Key> &keys)
{
    // The new content is put together in memory first: the lines to keep in their old order, then
    // the new keys at the end. Trusting an empty list therefore leaves the server without keys,
    // and its standing becomes Unknown.
    const QString pattern = hostPattern(host, port);
    QByteArray text;
    for (const QByteArray &line : knownHostsLines()) {
        const KnownHostsLine parsed = parseKnownHostsLine(line);
        if (parsed.key && parsed.hosts.contains(pattern))
            continue;
        text += line + '\n';
    }
    for (const Key &key : keys)
        text += pattern.toUtf8() + ' ' + key.type.toUtf8() + ' ' + key.blob.toBase64() + '\n';
    const QString path = knownHostsPath();
    const QString folder = QFileInfo(path).path();
    if (auto made = AtomicFile::createFolders(folder, 0700); !made)
        return u"Couldn't create %1: %2"_s.arg(folder, made.error().description());
    // Sets the mode on a folder that already existed as well, which may have been created with
    // wider access.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (auto written = AtomicFile::write(path, text, AtomicFile::Options {}); !written)
        return u"Couldn't write %1: %2"_s.arg(path, written.error().description());
    return std::nullopt;
}
