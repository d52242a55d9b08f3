#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

#include "Drives/Drive.h"
#include "Setup/WizardModel.h"

class MountWatcher;
class QCheckBox;
class QLabel;
class QStackedWidget;
class QVBoxLayout;

// The setup wizard's drive page: the mounted external drives as cards, a click prepares one
// through the installer, and a box skips the step. The page writes only the model's
// selectedDrive, skipDrive, prepResult and preparing (and records a prepared drive in the
// service configuration when one exists).
class DriveStep final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DriveStep)

public:
    static constexpr qsizetype kMessageLimit = 140;

    explicit DriveStep(WizardModel *model, QWidget *parent = nullptr);

    const QList<Drive> &drives() const;
    bool scanning() const;
    // Starts a scan; scans may overlap, and a scan that ends after a later one's list came is dropped.
    void refreshDrives();
    // Chooses `drive` and prepares it again, whatever happened before.
    void selectAndPrepare(const Drive &drive);

Q_SIGNALS:
    // After each scan has replaced the list (a scan that ends after a later one says nothing).
    void drivesRefreshed();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *makeEmptyView();
    QWidget *makeCard(const Drive &drive);
    void rebuildCards();
    void refresh();

    QPointer<WizardModel> m_model;
    QList<Drive> m_drives;
    bool m_scanning = true;
    // Scans overlap (every mount on the machine starts one): the number of the last one started
    // and of the one whose list shows. One that ends after a later one's list came must not bring
    // back the list as it was before.
    quint64 m_scan = 0;
    quint64 m_shownScan = 0;
    bool m_shownOnce = false;
    QString m_recordProblem;

    MountWatcher *m_watcher = nullptr;
    QStackedWidget *m_listArea = nullptr;
    QWidget *m_cardsColumn = nullptr;
    QVBoxLayout *m_cardsLayout = nullptr;
    QCheckBox *m_skip = nullptr;
    QLabel *m_result = nullptr;
    QLabel *m_resultSymbol = nullptr;
    QWidget *m_resultRow = nullptr;
};
