#pragma once

#include <QColor>
#include <QDateTime>
#include <QString>
#include <QWidget>

#include "Foundation/BackgroundJob.h"
#include "Inspector/JobInsights.h"

// One background job in the Job Insights window: title and status, what it does and when it
// runs, its counts and summary, and, when opened, its sentences and recurring problems with
// a dismiss button each. Made afresh at every render of the window.
class JobInsightCardView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(JobInsightCardView)

public:
    JobInsightCardView(const BackgroundJob &job,
        JobInsights::Status status,
        bool expanded,
        const QDateTime &now,
        QWidget *parent = nullptr);

    JobKind kind() const;
    // The colour of the status word and dot; it tints the card of a job needing attention.
    static QColor statusColour(JobInsights::Status status, const QWidget *widget);

Q_SIGNALS:
    void toggleRequested(JobKind kind);
    void dismissRequested(JobKind kind, const QString &signature);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *issueRow(const BackgroundIssue &issue, const QDateTime &now);

    JobKind m_kind;
    QColor m_statusColour;
    bool m_needsAttention = false;
};
