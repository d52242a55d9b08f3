#pragma once

#include <set>

#include <QWidget>

#include "Foundation/BackgroundJob.h"

class BackgroundJobsStore;
class QLabel;
class QVBoxLayout;

// The Job Insights window's content: a header with the number of jobs that need a look and a
// scrolling column with one card per job kind. It re-renders whenever the store publishes;
// its only change to the store is dismissing an issue. The opened and closed cards are kept
// for the life of the view (the window is kept after closing).
class JobInsightsView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(JobInsightsView)

public:
    static constexpr int kMinimumWidth = 600;
    static constexpr int kMinimumHeight = 520;

    explicit JobInsightsView(BackgroundJobsStore &store, QWidget *parent = nullptr);

    const BackgroundJobsStore &store() const;

    const std::set<JobKind> &expandedKinds() const;
    const std::set<JobKind> &collapsedKinds() const;
    void toggle(JobKind kind);
    QString subtitleText() const;
    // Builds the cards now instead of on the next turn of the event loop.
    void renderNow();

private:
    void scheduleRender();

    BackgroundJobsStore &m_store;
    std::set<JobKind> m_expandedKinds;
    std::set<JobKind> m_collapsedKinds;
    QLabel *m_headerIcon = nullptr;
    QLabel *m_subtitle = nullptr;
    QWidget *m_cards = nullptr;
    QVBoxLayout *m_cardColumn = nullptr;
    bool m_renderScheduled = false;
};
