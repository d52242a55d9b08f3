/*
 * Runs one script as a QProcess in its own process group and passes its output on as decoded text.
 * Both pipes go through drain(), each with its own Utf8ChunkDecoder, because a character split
 * between two reads must be completed from the same pipe. The last output is drained before
 * finished() is emitted.
 */
#include "Space/ScriptChild.h"

#include <csignal>
#include <unistd.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringDecoder>

#include "Platform/PlatformTools.h"

namespace
{

// How many bytes at the end of `bytes` begin a sequence that the next read completes.
qsizetype scriptChildIncompleteTail(const QByteArray &bytes)
{
    const qsizetype size = bytes.size();
    // Three bytes back is enough, as a UTF-8 sequence has at most four. Ending in E2 82, the loop
    // passes 82, finds E2 announcing three bytes with two present, and returns 2; after E2 82 AC
    // it returns 0.
    for (qsizetype back = 1; back <= std::min<qsizetype>(3, size); ++back) {
        const auto byte = static_cast<unsigned char>(bytes[size - back]);
        if ((byte & 0xC0) == 0x80)
            continue;
        if (byte < 0xC0)
            return 0;
        const qsizetype length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
        return length > back ? back : 0;
    }
    return 0;
}

} // namespace

std::optional<QString> Utf8ChunkDecoder::feed(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return std::nullopt;
    QByteArray data = m_pending + bytes;
    const qsizetype tail = scriptChildIncompleteTail(data);
    m_pending = data.right(tail);
    data.chop(tail);
    if (data.isEmpty())
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    // decode() converts only when the QString is built, so hasError() has to be asked after this
    // line.
    QString text = decoder.decode(data);
    if (decoder.hasError()) {
        m_pending.clear();
        return std::nullopt;
    }
    return text;
}

ScriptChild::ScriptChild(QObject *parent)
    : QObject(parent)
{
}

ScriptChild::~ScriptChild()
{
    // QProcess kills what it runs when destroyed; a script in the middle of a move must not
    // be stopped by our teardown, so a running one is let go.
    if (m_process && m_process->state() != QProcess::NotRunning) {
        m_process->disconnect(this);
        // Without a parent, the process escapes the deletion of children in QObject's destructor.
        m_process->setParent(nullptr);
        m_process = nullptr; // deliberately never destroyed
    }
}

bool ScriptChild::start(const QString &program, const QStringList &args, QString *error)
{
    if (isRunning())
        return false;
    delete m_process;
    // Fresh decoders keep bytes left over from the previous child out of this one's text.
    m_out = {};
    m_err = {};
    m_process = new QProcess(this);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QMap<QString, QString> extra = PlatformTools::scriptEnvironment();
    for (auto it = extra.begin(); it != extra.end(); ++it)
        env.insert(it.key(), it.value());
    m_process->setProcessEnvironment(env);
    m_process->setInputChannelMode(QProcess::ForwardedInputChannel);
    // Runs in the child between fork and exec, so only async-signal-safe calls belong here. The
    // ignored SIGPIPE survives the exec, and cancel() depends on the new group.
    m_process->setChildProcessModifier([] {
        ::setpgid(0, 0);
        ::signal(SIGPIPE, SIG_IGN);
    });
    connect(m_process, &QProcess::readyReadStandardOutput, this, [this] { drain(QProcess::StandardOutput); });
    connect(m_process, &QProcess::readyReadStandardError, this, [this] { drain(QProcess::StandardError); });
    connect(m_process, &QProcess::finished, this, [this](int code) {
        drain(QProcess::StandardOutput);
        drain(QProcess::StandardError);
        emit finished(code);
    });
    m_process->start(program, args);
    if (!m_process->waitForStarted(-1)) {
        if (error)
            *error = m_process->errorString();
        m_process->disconnect(this);
        m_process->deleteLater();
        m_process = nullptr;
        return false;
    }
    return true;
}

bool ScriptChild::isRunning() const
{
    return m_process && m_process->state() != QProcess::NotRunning;
}

qint64 ScriptChild::processId() const
{
    return isRunning() ? m_process->processId() : 0;
}

void ScriptChild::cancel()
{
    // The negative id addresses the whole group. The guard matters because kill() with 0 would
    // signal the application's own group.
    if (const qint64 pid = processId(); pid > 0)
        ::kill(-static_cast<pid_t>(pid), SIGTERM);
}

void ScriptChild::drain(int channel)
{
    if (!m_process)
        return;
    const bool output = channel == QProcess::StandardOutput;
    Utf8ChunkDecoder &decoder = output ? m_out : m_err;
    if (std::optional<QString> text
        = decoder.feed(output ? m_process->readAllStandardOutput() : m_process->readAllStandardError()))
        emit chunk(*text);
}
