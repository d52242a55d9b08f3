/*
 * Builds the errors of snapshot commands through one factory per kind and turns them into text for
 * the user. The factories fill the fields their kind needs and leave the rest empty or 0, and
 * message() picks its wording by kind.
 */
#include "Foundation/SnapshotManagerError.h"

using namespace Qt::StringLiterals;

SnapshotManagerError::SnapshotManagerError(Kind kind, QString command, int exitCode, QString text)
    : m_kind(kind)
    , m_command(std::move(command))
    , m_exitCode(exitCode)
    , m_text(std::move(text))
{
}

SnapshotManagerError SnapshotManagerError::timedOut(const QString &command)
{
    return { Kind::TimedOut, command, 0, {} };
}

SnapshotManagerError SnapshotManagerError::commandFailed(const QString &command, int exitCode, const QString &errorText)
{
    // The only kind that carries an exit code; a 0 from exitCode() on another kind does not mean
    // success.
    return { Kind::CommandFailed, command, exitCode, errorText };
}

SnapshotManagerError SnapshotManagerError::invalidIdentifier(const QString &snapshotName)
{
    // The text field holds the snapshot's name here, not the rejected identifier.
    return { Kind::InvalidIdentifier, {}, 0, snapshotName };
}

SnapshotManagerError SnapshotManagerError::requiredByMacOS(const QString &snapshotName)
{
    return { Kind::RequiredByMacOS, {}, 0, snapshotName };
}

SnapshotManagerError SnapshotManagerError::tmutilNotFound()
{
    return { Kind::TmutilNotFound, {}, 0, {} };
}

SnapshotManagerError SnapshotManagerError::launchFailed(const QString &reason)
{
    return { Kind::LaunchFailed, {}, 0, reason };
}

QString SnapshotManagerError::message() const
{
    switch (m_kind) {
    case Kind::TimedOut:
        return u"Time Machine command timed out: "_s + m_command;
    case Kind::CommandFailed:
        // The tool's own words follow on a second line, after for instance "Time Machine command
        // failed (1): tmutil destinationinfo".
        return u"Time Machine command failed ("_s + QString::number(m_exitCode) + u"): "_s + m_command + u'\n' + m_text;
    case Kind::InvalidIdentifier:
        return u"Snapshot identifier doesn't match the expected format: "_s + m_text;
    case Kind::RequiredByMacOS:
        return u"Snapshot "_s + m_text + u" is required by macOS and can't be removed."_s;
    case Kind::TmutilNotFound:
        return u"Couldn't find /usr/bin/tmutil. Reinstall macOS or check System Integrity Protection."_s;
    case Kind::LaunchFailed:
        return m_text;
    }
    // Reached only by a value outside the enumerators.
    return m_text;
}
