#pragma once

#include <optional>

#include <QWidget>

#include "AppCatalogue/AppEntry.h"
#include "AppCatalogue/OffloadRecord.h"
#include "AppCatalogue/RelocatedAppEntry.h"

class AppsWindowState;
class ElidedLabel;
class QPushButton;

// One row of the Internal, Moved or Offloaded tab, built from the window's state at the moment
// of building. A row keeps nothing but its age line: the list builds it afresh whenever a store
// publishes.
// Its buttons only call the state's actions.
class InternalAppRow final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(InternalAppRow)

public:
    InternalAppRow(AppsWindowState &state, const AppEntry &app, QWidget *parent = nullptr);

    // None while the row is pending; Move is none unless the tier offers it.
    QPushButton *openButton() const { return m_open; }
    QPushButton *moveButton() const { return m_move; }
    QPushButton *overrideButton() const { return m_override; }
    QPushButton *offloadButton() const { return m_offload; }
    QPushButton *uninstallButton() const { return m_uninstall; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void buildPending(const AppEntry &app);
    void buildClassified(AppsWindowState &state, const AppEntry &app);

    QColor m_tint;
    QPushButton *m_open = nullptr;
    QPushButton *m_move = nullptr;
    QPushButton *m_override = nullptr;
    QPushButton *m_offload = nullptr;
    QPushButton *m_uninstall = nullptr;
};

class MovedAppRow final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MovedAppRow)

public:
    MovedAppRow(AppsWindowState &state, const RelocatedAppEntry &entry, bool isMovingBack, QWidget *parent = nullptr);

    QPushButton *openButton() const { return m_open; }
    QPushButton *moveBackButton() const { return m_moveBack; }
    QPushButton *offloadButton() const { return m_offload; }
    QPushButton *uninstallButton() const { return m_uninstall; }
    // Brings "Moved … ago" up to the clock without building the row again.
    void showAge(const QDateTime &now);

private:
    RelocatedAppEntry m_entry;
    ElidedLabel *m_age;
    QPushButton *m_open;
    QPushButton *m_moveBack;
    QPushButton *m_offload;
    QPushButton *m_uninstall;
};

class OffloadedAppRow final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OffloadedAppRow)

public:
    OffloadedAppRow(AppsWindowState &state, const std::optional<QString> &bundlePath, const OffloadRecord &record,
        bool isRestoring, QWidget *parent = nullptr);

    QPushButton *restoreButton() const { return m_restore; }
    QPushButton *removeButton() const { return m_remove; }
    // Brings the offload's age up to the clock without building the row again.
    void showAge(const QDateTime &now);

private:
    OffloadRecord m_record;
    ElidedLabel *m_age;
    QPushButton *m_restore;
    QPushButton *m_remove;
};
