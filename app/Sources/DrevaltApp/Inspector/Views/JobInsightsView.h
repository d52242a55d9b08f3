#pragma once

#include <memory>
#include <set>

#include <QWidget>

#include "Foundation/BackgroundJob.h"

class BackgroundJobsStore;
class QLabel;
class QVBoxLayout;

// The Job Insights window's content: a header with the number of jobs that need a look and a
// scrolling column with one card per job kind. It re-renders whenever the store publishes;
// its only change to the store is dismissing an issue. The cards the user opened and closed are
// kept in its disclosure, which a window that makes its view anew hands each new view.
class JobInsightsView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(JobInsightsView)

public:
    static constexpr int kMinimumWidth = 600;
    static constexpr int kMinimumHeight = 520;

    // The kinds the user opened and closed against their defaults.
    struct Disclosure {
        std::set<JobKind> expanded;
        std::set<JobKind> collapsed;
    };

    explicit JobInsightsView(BackgroundJobsStore &store, QWidget *parent = nullptr);
    JobInsightsView(BackgroundJobsStore &store, std::shared_ptr<Disclosure> disclosure, QWidget *parent = nullptr);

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
    std::shared_ptr<Disclosure> m_disclosure;
    QLabel *m_headerIcon = nullptr;
    QLabel *m_subtitle = nullptr;
    QWidget *m_cards = nullptr;
    QVBoxLayout *m_cardColumn = nullptr;
    bool m_renderScheduled = false;
};
