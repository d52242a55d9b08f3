#include "AppRelocation/EngineError.h"

#include <algorithm>
#include <cmath>

#include <QTextBoundaryFinder>

using namespace Qt::StringLiterals;

namespace
{

// The first `count` graphemes: an accent or an emoji sequence is never cut in half.
QString leadingCharacters(const QString &text, int count)
{
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    int seen = 0;
    while (graphemes.toNextBoundary() >= 0) {
        if (++seen == count)
            return text.left(graphemes.position());
    }
    return text;
}

// Truncated toward zero; a limit with no whole number (infinite, not a number) reads as 0.
qint64 wholeSeconds(double seconds)
{
    return std::isfinite(seconds) ? qint64(std::clamp(seconds, -1e15, 1e15)) : 0;
}

} // namespace

EngineError::EngineError(Kind kind, QString text)
    : m_kind(kind)
    , m_text(std::move(text))
{
}

EngineError EngineError::message(const QString &sentence)
{
    return EngineError(Kind::Message, sentence);
}

EngineError EngineError::subprocessTimeout(const QString &name, double seconds)
{
    EngineError error(Kind::SubprocessTimeout, name);
    error.m_seconds = seconds;
    return error;
}

EngineError EngineError::subprocessFailed(const QString &name, qint32 exit, const QString &stderrText)
{
    EngineError error(Kind::SubprocessFailed, name);
    error.m_exit = exit;
    error.m_output = stderrText;
    return error;
}

EngineError EngineError::manifestNotFound(const QString &identifier)
{
    return EngineError(Kind::ManifestNotFound, identifier);
}

EngineError EngineError::notCommitted(const QString &phase)
{
    return EngineError(Kind::NotCommitted, phase);
}

EngineError EngineError::nvmeCopyMissing(const QString &path)
{
    return EngineError(Kind::NvmeCopyMissing, path);
}

EngineError EngineError::destinationOccupied(const QString &path)
{
    return EngineError(Kind::DestinationOccupied, path);
}

EngineError EngineError::sourceMissing(const QString &path)
{
    return EngineError(Kind::SourceMissing, path);
}

EngineError EngineError::alreadySymlink(const QString &path)
{
    return EngineError(Kind::AlreadySymlink, path);
}

EngineError EngineError::notAppBundle(const QString &path)
{
    return EngineError(Kind::NotAppBundle, path);
}

EngineError EngineError::nvmeCopyExists(const QString &path)
{
    return EngineError(Kind::NvmeCopyExists, path);
}

EngineError EngineError::nvmeFolderMissing(const QString &path)
{
    return EngineError(Kind::NvmeFolderMissing, path);
}

EngineError EngineError::fileCountMismatch(qint64 srcCount, qint64 dstCount)
{
    EngineError error(Kind::FileCountMismatch, QString());
    error.m_first = srcCount;
    error.m_second = dstCount;
    return error;
}

EngineError EngineError::sizeMismatch(qint64 srcBytes, qint64 dstBytes)
{
    EngineError error(Kind::SizeMismatch, QString());
    error.m_first = srcBytes;
    error.m_second = dstBytes;
    return error;
}

EngineError EngineError::differentCopyPresent(const QString &path)
{
    return EngineError(Kind::DifferentCopyPresent, path);
}

EngineError EngineError::adminPromptCancelled()
{
    return EngineError(Kind::AdminPromptCancelled, QString());
}

EngineError::Kind EngineError::kind() const
{
    return m_kind;
}

QString EngineError::text() const
{
    return m_text;
}

QString EngineError::output() const
{
    return m_output;
}

double EngineError::seconds() const
{
    return m_seconds;
}

qint32 EngineError::exitStatus() const
{
    return m_exit;
}

qint64 EngineError::first() const
{
    return m_first;
}

qint64 EngineError::second() const
{
    return m_second;
}

QString EngineError::description() const
{
    // Values are joined in, not passed to arg(): a % in a path stays as it is.
    switch (m_kind) {
    case Kind::Message:
        return m_text;
    case Kind::SubprocessTimeout:
        return m_text + u" timed out after "_s + QString::number(wholeSeconds(m_seconds)) + u"s. Move rolled back."_s;
    case Kind::SubprocessFailed:
        return m_text + u" failed (exit "_s + QString::number(m_exit) + u"): "_s
            + leadingCharacters(m_output, kOutputCharacters);
    case Kind::ManifestNotFound:
        return u"Couldn't find a record for this app (manifest "_s + m_text + u")."_s;
    case Kind::NotCommitted:
        return u"Move back is only valid for completed relocations (currently: "_s + m_text + u")."_s;
    case Kind::NvmeCopyMissing:
        return u"The NVMe copy at "_s + m_text + u" is missing — nothing to restore."_s;
    case Kind::DestinationOccupied:
        return u"A real app is already at "_s + m_text
            + u". Delete it first if you want to overwrite, or remove the NVMe copy via the orphaned-relocation tools."_s;
    case Kind::SourceMissing:
        return u"The source bundle at "_s + m_text + u" doesn't exist. Refresh the Apps list and try again."_s;
    case Kind::AlreadySymlink:
        return u"The bundle at "_s + m_text
            + u" is already a symlink — it appears to be relocated. Use the Moved tab to bring it back to /Applications."_s;
    case Kind::NotAppBundle:
        return u"The path at "_s + m_text + u" is not a real .app bundle. Refusing to move."_s;
    case Kind::NvmeCopyExists:
        return u"There's already a copy on NVMe at "_s + m_text
            + u". Run the orphaned-relocation cleanup and try again."_s;
    case Kind::NvmeFolderMissing:
        return u"The NVMe working folder doesn't exist yet ("_s + m_text
            + u"). Run the Setup Wizard to prep the drive."_s;
    case Kind::FileCountMismatch:
        return u"Post-copy file count mismatch (source: "_s + QString::number(m_first) + u", destination: "_s
            + QString::number(m_second) + u"). Move rolled back."_s;
    case Kind::SizeMismatch:
        return u"Post-copy size mismatch (source: "_s + QString::number(m_first) + u", destination: "_s
            + QString::number(m_second) + u" bytes). Move rolled back."_s;
    case Kind::DifferentCopyPresent:
        return u"There’s a different copy of this app at "_s + m_text
            + u" now. Rolling back would overwrite it, so nothing was changed."_s;
    case Kind::AdminPromptCancelled:
        return u"This app was installed by macOS and needs administrator access to move, but the password prompt was cancelled — so nothing was changed."_s;
    }
    return QString();
}
