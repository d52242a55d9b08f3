// The live log popover's texts and actions over the folder mover's shared log.
#include "Platform/Pasteboard.h"
#include "Relocation/MoverLog.h"
#include "TwoPane/TwoPaneWindowModel.h"

using namespace Qt::StringLiterals;

// Turns the mover's log lines into what the live log popover shows, with a tint per line and a
// count label, and lets the user copy or clear them. Copying and clearing act on the log held by
// moverLog(), so clearing empties it for everything that reads it.
TwoPaneWindowModel::LogTint TwoPaneWindowModel::logLineTint(const MoverLogLine &line)
{
    using Source = MoverLogLine::Source;
    switch (line.source) {
    case Source::Rsync:
        return LogTint::Primary;
    case Source::RsyncError:
        return LogTint::Red;
    case Source::Hashing:
        return LogTint::Accent;
    case Source::Cleanup:
    case Source::Info:
        return LogTint::Secondary;
    case Source::Phase:
        // A phase line is red only if it contains "ERROR" in capitals; "error" keeps the accent
        // tint.
        return line.text.contains(u"ERROR"_s, Qt::CaseSensitive) ? LogTint::Red : LogTint::Accent;
    case Source::Enqueue:
        return LogTint::Green;
    case Source::Command:
        return LogTint::Purple;
    }
    // Reached only by a source value outside the cases above.
    return LogTint::Secondary;
}

QString TwoPaneWindowModel::logLineCount(qsizetype count)
{
    return u"("_s + QString::number(count) + (count == 1 ? u" line)"_s : u" lines)"_s);
}

void TwoPaneWindowModel::copyAllLogLines()
{
    QStringList formatted;
    for (const MoverLogLine &line : moverLog().lines())
        formatted.append(MoverLog::formatLine(line));
    Pasteboard::clearContents();
    Pasteboard::setString(formatted.join(u'\n'));
    const qsizetype count = moverLog().lines().size();
    showToast(QString::number(count) + (count == 1 ? u" log line"_s : u" log lines"_s) + u" copied to clipboard."_s,
        ToastColor::Green);
}

void TwoPaneWindowModel::clearLogLines()
{
    moverLog().setLines({});
}
