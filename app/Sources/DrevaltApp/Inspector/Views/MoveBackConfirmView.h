#pragma once

#include <QDialog>
#include <QString>

#include "Inspector/AppsInUseSection.h"
#include "Inspector/MoveBackConfirmPayload.h"

class AppsInUseSectionView;
class QCheckBox;
class QLabel;
class QPushButton;
class QWidget;

// The sheet shown before a relocated folder moves back to the internal disk: where the data
// comes from and goes to, its size, the files written on the internal side since the move,
// the folder's auto-sync watcher, the applications holding files open in the drive copy and
// the force switch. The confirm button (Return) emits confirmed with the switch; Cancel
// (Escape) emits cancelled. It changes no file itself.
class MoveBackConfirmView final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MoveBackConfirmView)

public:
    using Payload = MoveBackConfirmPayload;

    static inline const QString kAppsHint = QStringLiteral(
        "Quit them before continuing, or click Move back to proceed anyway (may interrupt the app).");

    explicit MoveBackConfirmView(const Payload &payload, QWidget *parent = nullptr);

    const Payload &payload() const;
    bool forceMoveBack() const;
    void setForceMoveBack(bool on);
    AppsInUseSection &section();
    AppsInUseSectionView *sectionView() const;
    QString fromText() const;
    QString toText() const;
    QString sizeText() const;
    // Empty while the notice is not shown.
    QString newFilesText() const;
    bool showsAutoSyncNotice() const;
    QPushButton *confirmButton() const;
    QPushButton *cancelButton() const;

    // "3 new files (1.2 MB) added since the original move".
    static QString newFilesTitle(int count, qint64 bytes);

    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;

Q_SIGNALS:
    void cancelled();
    void confirmed(bool forceMoveBack);

private:
    void refresh();
    void fitHeight();

    Payload m_payload;
    AppsInUseSection *m_section = nullptr;
    AppsInUseSectionView *m_sectionView = nullptr;
    QLabel *m_from = nullptr;
    QLabel *m_to = nullptr;
    QLabel *m_size = nullptr;
    QWidget *m_newFiles = nullptr;
    QLabel *m_newFilesTitle = nullptr;
    QWidget *m_autoSync = nullptr;
    QWidget *m_forceBox = nullptr;
    QLabel *m_forceSymbol = nullptr;
    QCheckBox *m_force = nullptr;
    QPushButton *m_confirm = nullptr;
    QPushButton *m_cancel = nullptr;
};
