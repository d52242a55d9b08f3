#include "Foundation/PrivilegedSession.h"

#include <algorithm>
#include <optional>

#include <openssl/rand.h>

#include "Foundation/ShellQuote.h"
#include "Platform/PrivilegedRunner.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr int kNonceBytes = 16;
constexpr auto kMarker = "__VLX__:"_L1;

// A fresh random nonce per command, so nothing the command prints can pass for its status.
QByteArray newNonce()
{
    unsigned char bytes[kNonceBytes];
    if (RAND_bytes(bytes, kNonceBytes) != 1)
        return {};
    return QByteArray(reinterpret_cast<const char *>(bytes), kNonceBytes).toHex();
}

struct MarkedLine {
    int status = -1; // -1 when the rest is not a decimal status
    qsizetype start = 0; // where the line and the line feed printed before it begin
};

// The last line that starts "__VLX__:<nonce>:"; nothing when no line carries the marker.
std::optional<MarkedLine> markedLine(const QByteArray &output, const QByteArray &nonce)
{
    const QByteArray prefix = QByteArray(kMarker.data(), kMarker.size()) + nonce + ':';
    qsizetype end = output.size();
    while (end > 0) {
        const qsizetype start = output.lastIndexOf('\n', end - 1) + 1;
        const QByteArray line = output.mid(start, end - start);
        end = start - 1;
        if (!line.startsWith(prefix))
            continue;
        const QByteArray digits = line.mid(prefix.size());
        bool parsed = false;
        const int status = digits.toInt(&parsed, 10);
        const bool allDigits = std::all_of(digits.cbegin(), digits.cend(), [](char c) { return c >= '0' && c <= '9'; });
        // The marker's printf starts with a line feed of its own.
        return MarkedLine { parsed && allDigits && !digits.isEmpty() ? status : -1, start > 0 ? start - 1 : 0 };
    }
    return std::nullopt;
}

} // namespace

PrivilegedSession::PrivilegedSession() = default;

PrivilegedSession::~PrivilegedSession() = default;

PrivilegedSession &PrivilegedSession::shared()
{
    // Never destroyed, as the rights it holds last for the life of the process.
    static PrivilegedSession *session = new PrivilegedSession;
    return *session;
}

void PrivilegedSession::setRunner(std::unique_ptr<PrivilegedRunner> runner)
{
    std::lock_guard lock(m_lock);
    m_runner = std::move(runner);
}

PrivilegedOutcome PrivilegedSession::run(const QString &commandLine)
{
    return runReporting(commandLine).outcome;
}

PrivilegedReport PrivilegedSession::runReporting(const QString &commandLine)
{
    std::lock_guard lock(m_lock);
    if (!m_runner)
        m_runner = PrivilegedRunner::createDefault();
    PrivilegedReport report;
    const QByteArray nonce = newNonce();
    if (nonce.isEmpty())
        return report;

    // On its own line, so a trailing comment or `&` in the command cannot swallow it.
    const QString line = commandLine + u"\nprintf '\\n"_s + kMarker + QString::fromLatin1(nonce) + u":%s\\n' \"$?\""_s;
    const PrivilegedRun run = m_runner->run(line);
    report.started = run.exitStatus != -1 || !run.output.isEmpty();
    const std::optional<MarkedLine> marked = markedLine(run.output, nonce);
    if (!marked) {
        report.status = run.exitStatus;
        report.output = run.output;
        report.outcome = run.promptDismissed ? PrivilegedOutcome::Cancelled : PrivilegedOutcome::Failed;
        return report;
    }
    report.status = marked->status;
    report.output = run.output.left(marked->start);
    report.outcome = marked->status == 0 ? PrivilegedOutcome::Success : PrivilegedOutcome::Failed;
    return report;
}

PrivilegedOutcome PrivilegedSession::moveAsRoot(const QString &source, const QString &destination)
{
    return run(u"/bin/mv -f "_s + shellQuote(source) + u' ' + shellQuote(destination));
}
