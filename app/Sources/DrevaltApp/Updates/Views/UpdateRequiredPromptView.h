#pragma once

#include <functional>
#include <optional>

#include <QPointer>
#include <QString>
#include <QWidget>

#include "Updates/ManifestV2.h"

class AutoUpdater;
class ManifestFetcherV2;
class QLabel;
class QPushButton;
class QVBoxLayout;

// The gate in front of a build the service no longer supports: the installed and offered
// versions, a re-check against a fresh manifest, the updater's progress, and the three ways
// out (installed and relaunched, no longer required, quit). It updates nothing itself: the
// re-check decides and hands the work to the updater. Main thread.
class UpdateRequiredPromptView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UpdateRequiredPromptView)

public:
    struct Callbacks {
        std::function<void()> onUpdateFinished;
        std::function<void()> onNoLongerRequired;
        std::function<void()> onQuit;
    };

    UpdateRequiredPromptView(ManifestV2 manifest, QString installedVersion, Callbacks callbacks,
        AutoUpdater &updater, ManifestFetcherV2 &fetcher, QWidget *parent = nullptr);
    ~UpdateRequiredPromptView() override;

    QString installedVersion() const;
    bool isRechecking() const;
    std::optional<QString> recheckError() const;
    bool isBusy() const;

    // Fetches the manifest again and decides from it; returns at once.
    void recheckAndUpdate();

    // For the host and tests: the footer's buttons and the cards' titles as shown.
    QPushButton *primaryButton() const;
    QPushButton *quitButton() const;
    QString statusCardTitle() const;
    QString phaseCardTitle() const;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void refresh();
    void onPhaseChanged();

    const ManifestV2 m_manifest;
    const QString m_installedVersion;
    const Callbacks m_callbacks;
    QPointer<AutoUpdater> m_updater;
    QPointer<ManifestFetcherV2> m_fetcher;
    bool m_rechecking = false;
    std::optional<QString> m_recheckError;

    QVBoxLayout *m_statusSlot = nullptr;
    QVBoxLayout *m_phaseSlot = nullptr;
    QWidget *m_statusCard = nullptr;
    QWidget *m_phaseCard = nullptr;
    QString m_statusTitle;
    QString m_phaseTitle;
    QPushButton *m_primary = nullptr;
    QPushButton *m_quit = nullptr;
};
