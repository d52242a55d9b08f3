/*
 * Turns the state of an iCloud optimiser into the look of the console sheet. redraw() runs once on
 * construction and then on each changed signal, passing what lookOf() builds to the base class's
 * show(). The optimiser is held by reference, also by the cancel callback, and must outlive the
 * view.
 */
#include "Space/Views/ICloudOptimiserView.h"

#include "Space/ICloudOptimiser.h"

using namespace Qt::StringLiterals;

ICloudOptimiserView::ICloudOptimiserView(
    ICloudOptimiser &optimiser, std::function<void()> onClose, const QString &bottomAnchorID, QWidget *parent)
    : ScriptConsoleView([&optimiser] { optimiser.cancel(); }, std::move(onClose), bottomAnchorID, parent)
    , m_optimiser(optimiser)
{
    setObjectName(u"ICloudOptimiserView"_s);
    connect(&optimiser, &ICloudOptimiser::changed, this, &ICloudOptimiserView::redraw);
    redraw();
}

ICloudOptimiserView::~ICloudOptimiserView() = default;

void ICloudOptimiserView::redraw()
{
    show(lookOf(m_optimiser));
}

ScriptConsoleView::Look ICloudOptimiserView::lookOf(const ICloudOptimiser &optimiser)
{
    Look look;
    look.running = optimiser.isRunning();
    const std::optional<int> code = optimiser.exitCode();
    // Running wins over any exit code; with neither, the sheet shows its idle title and no outcome
    // line.
    if (look.running) {
        look.title = u"Optimising iCloud locally\u2026"_s;
        look.note = u"Walking the tree and evicting downloaded files. Closing this window doesn't stop the run."_s;
    } else if (!code) {
        look.icon = u"icloud.and.arrow.up"_s;
        look.iconTint = kAccent;
        look.title = u"Optimise iCloud locally"_s;
    } else if (*code == 0) {
        markCompleted(look, u"iCloud optimisation complete"_s, u"Done \u00b7 evicted files re-download on demand when you open them"_s);
    } else {
        markFailed(look, u"iCloud optimisation failed"_s);
    }
    // The prefix keeps the subtitle from being empty, so show() leaves it visible in every state.
    look.subtitle = u"Path: "_s + optimiser.targetPath();
    look.output = optimiser.output();
    look.placeholder = u"(waiting for the daemon to start walking the tree\u2026)"_s;
    return look;
}
