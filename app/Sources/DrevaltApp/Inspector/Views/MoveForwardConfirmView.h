#pragma once

#include <QDialog>
#include <QString>
#include <QUuid>

#include "Foundation/FolderInUseProbe.h"
#include "Inspector/AppsInUseSection.h"
#include "Inspector/StorageScan.h"

class AppsInUseSectionView;
class QCheckBox;
class QLabel;
class QPushButton;

// The sheet shown before a scanned folder moves to the drive: the folder, where it goes and
// its size, the applications holding files open in it, and the keep-auto-syncing switch.
// "Move to NVMe" (Return) emits confirmed with the switch; Cancel (Escape) emits cancelled.
class MoveForwardConfirmView final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MoveForwardConfirmView)

public:
    // What the inspector prepared: a fresh id per preparation.
    struct Payload {
        QUuid id = QUuid::createUuid();
        StorageScan::Row row;
        QString destinationParent;
        FolderInUseProbe::Entries appsInUse;
        AppsInUseSection::StartTimes startTimes;
    };

    explicit MoveForwardConfirmView(const Payload &payload, QWidget *parent = nullptr);

    const Payload &payload() const;
    bool keepAutoSync() const;
    // Ignored while the switch is not offered.
    void setKeepAutoSync(bool on);
    // False for a folder the auto-sync rules refuse; the sheet then shows why.
    bool autoSyncOffered() const;
    QString autoSyncRefusal() const;
    AppsInUseSection &section();
    AppsInUseSectionView *sectionView() const;
    QString fromText() const;
    QString toText() const;
    QString sizeText() const;
    QPushButton *confirmButton() const;
    QPushButton *cancelButton() const;

    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;

Q_SIGNALS:
    void cancelled();
    void confirmed(bool keepAutoSync);

private:
    void fitHeight();

    Payload m_payload;
    AppsInUseSection *m_section = nullptr;
    AppsInUseSectionView *m_sectionView = nullptr;
    QLabel *m_from = nullptr;
    QLabel *m_to = nullptr;
    QLabel *m_size = nullptr;
    QCheckBox *m_keepAutoSync = nullptr;
    QLabel *m_autoSyncRefusal = nullptr;
    QPushButton *m_confirm = nullptr;
    QPushButton *m_cancel = nullptr;
};
