#pragma once

#include <functional>
#include <optional>

#include <QDateTime>
#include <QWidget>

#include "Relocation/AutoSyncPolicy.h"
#include "Relocation/RelocatedItem.h"

class ActivityIndicator;
class QLabel;
class QPushButton;
class QTimer;
class RowSyncIconButton;

// One relocated folder in the relocated-items panel: its size and auto-sync icon, its name,
// path, when it moved and any warning about its copy, and its actions (Move back or the inert
// badge, or the activity indicator while its move back runs; Delete for a broken one; Reveal).
class RelocatedRowView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RelocatedRowView)

public:
    struct Actions {
        std::function<void(const RelocatedItem &)> moveBack;
        std::function<void(const RelocatedItem &)> remove;
        std::function<void(const QString &)> reveal;
        std::function<void(const QString &, const std::optional<AutoSyncPolicy> &, const std::optional<RelocatedItem> &)>
            toggleAutoSync;
    };

    // `policy` and `itemForSource` are the auto-sync icon's lookups, captured now.
    RelocatedRowView(const RelocatedItem &item,
        bool moveBackRunning,
        const std::optional<AutoSyncPolicy> &policy,
        const std::optional<RelocatedItem> &itemForSource,
        const QDateTime &now,
        const Actions &actions,
        QWidget *parent = nullptr);

    const RelocatedItem &item() const;
    QString sizeText() const;
    QString titleText() const;
    QString pathText() const;
    QString movedText() const; // empty without a Moved line
    QString warningText() const; // empty without a warning
    QPushButton *moveBackButton() const; // none when not offered or running
    QLabel *inertBadge() const; // the grey Move back badge of a copy that cannot come back
    QPushButton *deleteButton() const;
    QPushButton *revealButton() const;
    RowSyncIconButton *syncIcon() const;
    ActivityIndicator *busyIndicator() const;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    // The Moved line as of now: the age follows the clock while the row shows.
    void refreshMoved();

    RelocatedItem m_item;
    QTimer *m_clock = nullptr;
    QLabel *m_size = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_path = nullptr;
    QLabel *m_moved = nullptr;
    QLabel *m_warning = nullptr;
    QPushButton *m_moveBack = nullptr;
    QLabel *m_inert = nullptr;
    QPushButton *m_delete = nullptr;
    QPushButton *m_reveal = nullptr;
    RowSyncIconButton *m_syncIcon = nullptr;
    ActivityIndicator *m_busy = nullptr;
};
