#pragma once

#include <optional>

#include <QDateTime>

#include "Space/Views/ScriptConsoleView.h"

class FreeSpaceRunner;

// The console of a free-space run, drawn from the runner's state on each of its changes.
class FreeSpaceProgressView final : public ScriptConsoleView
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FreeSpaceProgressView)

public:
    FreeSpaceProgressView(FreeSpaceRunner &runner, std::function<void()> onClose, const QString &bottomAnchorID,
        QWidget *parent = nullptr);
    ~FreeSpaceProgressView() override;

    // What the runner's state shows, at `now` for a run still going.
    static Look lookOf(const FreeSpaceRunner &runner, const QDateTime &now);
    // "Started <local time>" and the whole seconds it ran for, or has been running at `now`.
    static QString subtitleFor(const QDateTime &started, const std::optional<QDateTime> &finished, const QDateTime &now);

private:
    void redraw();

    FreeSpaceRunner &m_runner;
};
