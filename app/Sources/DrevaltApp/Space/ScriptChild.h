#pragma once

#include <optional>

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

class QProcess;

// Strict UTF-8 over one pipe's reads: a sequence cut at a read's end waits for the next read;
// a read holding an invalid byte is dropped whole (with what waited for it).
class Utf8ChunkDecoder
{
public:
    // The text the read completes; none when it was dropped or adds nothing yet.
    std::optional<QString> feed(const QByteArray &bytes);

private:
    QByteArray m_pending;
};

// One child of the service script's long runs: the program with its arguments, standard output
// and standard error on two pipes, the application's environment (with the script's tool
// folder first on PATH where the platform needs it) and working folder. The child leads its
// own process group with SIGPIPE ignored, so neither the application's quit nor its closed
// pipes stop a script halfway; only cancel() signals it, the whole group. Main thread.
class ScriptChild final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ScriptChild)

public:
    explicit ScriptChild(QObject *parent = nullptr);
    // A running child is left to finish on its own: never killed by our teardown.
    ~ScriptChild() override;

    // Starts the child; false with the system's reason when it could not be started.
    bool start(const QString &program, const QStringList &args, QString *error);
    bool isRunning() const;
    // The child's process id, which is its group's id too; 0 when none runs.
    qint64 processId() const;
    // SIGTERM to the child's process group, so its own children stop with it.
    void cancel();

signals:
    // Decoded output of either pipe, in arrival order.
    void chunk(const QString &text);
    // Its exit status, or the number of the signal that ended it.
    void finished(int status);

private:
    // Reads what one pipe (a QProcess::ProcessChannel) holds.
    void drain(int channel);

    QProcess *m_process = nullptr;
    Utf8ChunkDecoder m_out;
    Utf8ChunkDecoder m_err;
};
