#pragma once

#include <QString>

// Why a snapshot command failed; message() is the complete text shown to the user.
class SnapshotManagerError
{
public:
    enum class Kind {
        TimedOut,
        CommandFailed,
        InvalidIdentifier,
        RequiredByMacOS,
        TmutilNotFound,
        LaunchFailed, // the system's reason, passed on unchanged
    };

    static SnapshotManagerError timedOut(const QString &command);
    static SnapshotManagerError commandFailed(const QString &command, int exitCode, const QString &errorText);
    static SnapshotManagerError invalidIdentifier(const QString &snapshotName);
    static SnapshotManagerError requiredByMacOS(const QString &snapshotName);
    static SnapshotManagerError tmutilNotFound();
    static SnapshotManagerError launchFailed(const QString &reason);

    Kind kind() const
    {
        return m_kind;
    }
    // The command text ("tmutil " and the arguments) of a time-out or failure.
    const QString &command() const
    {
        return m_command;
    }
    int exitCode() const
    {
        return m_exitCode;
    }
    QString message() const;

    friend bool operator==(const SnapshotManagerError &, const SnapshotManagerError &) = default;

private:
    SnapshotManagerError(Kind kind, QString command, int exitCode, QString text);

    Kind m_kind;
    QString m_command;
    int m_exitCode = 0;
    QString m_text; // error text, snapshot name or launch reason
};
