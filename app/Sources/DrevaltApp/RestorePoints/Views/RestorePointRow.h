#pragma once

#include <optional>

#include <QWidget>

#include "Relocation/RestorePoint.h"
#include "RestorePoints/RestorePointConfig.h"

class ConfigSnapshotSection;
class QLabel;
class QPushButton;
class QTimer;
class QToolButton;
class TimeMachineWindowState;

// One restore point in the window's list: expand button, title, meta line and status badge;
// when expanded, its item rows, the settings section and the row's actions. It is drawn again
// only when its point, its expansion or its snapshot changes.
class RestorePointRow final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RestorePointRow)

public:
    RestorePointRow(TimeMachineWindowState &state, const RestorePoint &point, QWidget *parent = nullptr);

    const RestorePoint &point() const;
    // Takes the point's current form and the state's; redraws only what changed.
    void update(const RestorePoint &point);
    // How many times the row was drawn.
    int drawCount() const;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void draw();
    // The meta line's age as of now: it follows the clock while the row shows, without a
    // redraw.
    void refreshAge();
    void refreshControls();

    TimeMachineWindowState &m_state;
    RestorePoint m_point;
    bool m_expanded = false;
    std::optional<RestorePointConfig> m_config;
    int m_draws = 0;
    QWidget *m_content = nullptr;
    QPushButton *m_rollBack = nullptr;
    QPushButton *m_delete = nullptr;
    ConfigSnapshotSection *m_section = nullptr;
    QWidget *m_meta = nullptr;
    QLabel *m_age = nullptr;
    QTimer *m_clock = nullptr;
};
