#pragma once

#include <optional>

#include <QString>
#include <QWidget>

#include "Inspector/SnapshotSummary.h"

class QLabel;
class QPushButton;

// The local-snapshots band under the header: "Checking…" until the snapshot manager has
// loaded, then the counts and the purgeable space, and the button that opens the Local
// Snapshots window.
class LocalSnapshotsCardView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LocalSnapshotsCardView)

public:
    explicit LocalSnapshotsCardView(QWidget *parent = nullptr);

    // Nothing: not loaded yet.
    void setSummary(const std::optional<SnapshotSummary> &summary, const std::optional<QString> &purgeable);
    // The line under the title, as shown.
    QString summaryText() const;
    QPushButton *openButton() const;

Q_SIGNALS:
    void openLocalSnapshotsClicked();

private:
    QLabel *m_summary = nullptr;
    QPushButton *m_open = nullptr;
};
