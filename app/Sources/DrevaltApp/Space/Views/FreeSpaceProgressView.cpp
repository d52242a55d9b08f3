/*
 * Turns the state of a free-space run into the look of the console sheet. Each changed signal
 * leads to redraw(), which passes the current time to lookOf() and the result to the base class's
 * show(). No timer runs here, so the elapsed seconds move on when the runner signals. The runner
 * is held by reference, also by the cancel callback, and must outlive the view.
 */
#include "Space/Views/FreeSpaceProgressView.h"

#include <QDateTime>

#include "Space/FreeSpaceRunner.h"

using namespace Qt::StringLiterals;

FreeSpaceProgressView::FreeSpaceProgressView(
    FreeSpaceRunner &runner, std::function<void()> onClose, const QString &bottomAnchorID, QWidget *parent)
    : ScriptConsoleView([&runner] { runner.cancel(); }, std::move(onClose), bottomAnchorID, parent)
    , m_runner(runner)
{
    setObjectName(u"FreeSpaceProgressView"_s);
    connect(&runner, &FreeSpaceRunner::changed, this, &FreeSpaceProgressView::redraw);
    // A view opened on a run already under way shows it at once, without waiting for a signal.
    redraw();
}

FreeSpaceProgressView::~FreeSpaceProgressView() = default;

void FreeSpaceProgressView::redraw()
{
    show(lookOf(m_runner, QDateTime::currentDateTime()));
}

QString FreeSpaceProgressView::subtitleFor(
    const QDateTime &started, const std::optional<QDateTime> &finished, const QDateTime &now)
{
    // secsTo truncates toward zero.
    const QString text = u"Started "_s + started.toLocalTime().toString(u"yyyy-MM-dd HH:mm:ss"_s);
    // A run from 10:00:00.000 to 10:01:05.900 reads "ran for 65s".
    if (finished)
        return text + u" \u00b7 ran for "_s + QString::number(started.secsTo(*finished)) + u"s"_s;
    return text + u" \u00b7 "_s + QString::number(started.secsTo(now)) + u"s elapsed"_s;
}

ScriptConsoleView::Look FreeSpaceProgressView::lookOf(const FreeSpaceRunner &runner, const QDateTime &now)
{
    Look look;
    look.running = runner.isRunning();
    const std::optional<int> code = runner.exitCode();
    // Running is tested first, so an exit code present during a run has no effect.
    if (look.running) {
        look.title = u"Freeing up space\u2026"_s;
        look.note = u"This run continues in the background if you close \u2014 open the popover and click the running pill to come back here."_s;
    } else if (!code) {
        look.icon = u"sparkles"_s;
        look.iconTint = kAccent;
        look.title = u"Free Up Space"_s;
    } else if (*code != 0) {
        markFailed(look, u"Free Up Space failed"_s);
    } else {
        markCompleted(look, u"Free Up Space complete"_s, u"Done \u00b7 check the result banner in the popover for the summary"_s);
    }
    // Without a start time the subtitle stays empty and show() hides it.
    if (const std::optional<QDateTime> started = runner.startedAt())
        look.subtitle = subtitleFor(*started, runner.finishedAt(), now);
    look.output = runner.output();
    look.placeholder = u"(waiting for daemon output\u2026)"_s;
    return look;
}
