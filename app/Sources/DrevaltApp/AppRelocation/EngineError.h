#pragma once

#include <QString>

// The app relocation engine's errors, each with its complete sentence for the user
// (`description()`): refusals before a move say what to do next, failures during one say that
// it was rolled back. Made through the factories, named after the cases.
class EngineError
{
public:
    enum class Kind {
        Message,
        SubprocessTimeout,
        SubprocessFailed,
        ManifestNotFound,
        NotCommitted,
        NvmeCopyMissing,
        DestinationOccupied,
        SourceMissing,
        AlreadySymlink,
        NotAppBundle,
        NvmeCopyExists,
        NvmeFolderMissing,
        FileCountMismatch,
        SizeMismatch,
        DifferentCopyPresent,
        AdminPromptCancelled,
    };

    // The sentence itself, unchanged (case sensitivity or name collisions on the drive).
    static EngineError message(const QString &sentence);
    static EngineError subprocessTimeout(const QString &name, double seconds);
    // The output is kept whole; the sentence shows its first 200 user-perceived characters.
    static EngineError subprocessFailed(const QString &name, qint32 exit, const QString &stderrText);
    static EngineError manifestNotFound(const QString &identifier);
    static EngineError notCommitted(const QString &phase);
    static EngineError nvmeCopyMissing(const QString &path);
    static EngineError destinationOccupied(const QString &path);
    static EngineError sourceMissing(const QString &path);
    static EngineError alreadySymlink(const QString &path);
    static EngineError notAppBundle(const QString &path);
    static EngineError nvmeCopyExists(const QString &path);
    static EngineError nvmeFolderMissing(const QString &path);
    static EngineError fileCountMismatch(qint64 srcCount, qint64 dstCount);
    static EngineError sizeMismatch(qint64 srcBytes, qint64 dstBytes);
    static EngineError differentCopyPresent(const QString &path);
    static EngineError adminPromptCancelled();

    Kind kind() const;
    // The text value: the sentence, path, identifier, phase or the program's short name.
    QString text() const;
    // The program's output (SubprocessFailed).
    QString output() const;
    double seconds() const;
    qint32 exitStatus() const;
    // The two counts of FileCountMismatch and SizeMismatch, source first.
    qint64 first() const;
    qint64 second() const;

    QString description() const;

    // How many user-perceived characters of a program's output a sentence keeps.
    static constexpr int kOutputCharacters = 200;

private:
    EngineError(Kind kind, QString text);

    Kind m_kind;
    QString m_text;
    QString m_output;
    double m_seconds = 0;
    qint32 m_exit = 0;
    qint64 m_first = 0;
    qint64 m_second = 0;
};
