#pragma once

#include <optional>

#include <QPointer>
#include <QString>
#include <QWidget>

#include "Updates/AutoUpdater.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QHBoxLayout;

// Installs a disk image the user picks: choose, then "Install & Relaunch". The status line
// shows the updater's phase whatever started it. 470 wide. Main thread.
class UpdateFromDMGView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UpdateFromDMGView)

public:
    explicit UpdateFromDMGView(AutoUpdater &updater, QWidget *parent = nullptr);

    static bool isUpdateBusy(const AutoUpdater::Phase &phase);

    // The file dialog (non-native, .dmg only); a confirmed choice replaces the last one.
    void chooseDMG();
    void installChosenDMG();
    // The choice as the dialog would make it.
    void setChosenDMG(const QString &path);
    std::optional<QString> chosenDMG() const;

    QPushButton *chooseButton() const;
    QPushButton *installButton() const;
    QString statusText() const;

private:
    void refresh();

    QPointer<AutoUpdater> m_updater;
    std::optional<QString> m_chosen;
    QPushButton *m_choose = nullptr;
    QPushButton *m_install = nullptr;
    QLabel *m_chosenName = nullptr;
    QProgressBar *m_spinner = nullptr;
    QLabel *m_statusIcon = nullptr;
    QLabel *m_status = nullptr;
};
