#pragma once

#include <optional>

#include <QStringList>
#include <QWidget>

#include "Relocation/RsyncProgress.h"

class QHBoxLayout;
class QProgressBar;

// The copy statistics under a move dialog's header: transferred (of the estimated total),
// speed, time left and files, over a progress bar. Takes no space without statistics.
class MoveStatsBar final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MoveStatsBar)

public:
    explicit MoveStatsBar(QWidget *parent = nullptr);

    void setStats(const std::optional<RsyncProgressInfo> &stats);
    // The texts of the labels shown, in order; empty without statistics.
    QStringList labelTexts() const;
    int progressValue() const; // per mille
    // The label texts for a record, as the bar shows them.
    static QStringList texts(const RsyncProgressInfo &stats);

private:
    std::optional<RsyncProgressInfo> m_stats;
    QHBoxLayout *m_row = nullptr;
    QWidget *m_labels = nullptr;
    QProgressBar *m_progress = nullptr;
};
