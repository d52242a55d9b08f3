#pragma once

#include <functional>

#include <QWidget>

class FullDiskAccess;
class QLabel;
class QPushButton;
class QTimer;

// The start-up gate's Full Disk Access prompt: why the permission is needed in three points, and
// while it is on screen a probe every 1.5 s stored into the shared object. Each change of the
// shared isGranted to true calls onGranted at once, whoever stored it; "Skip for now" calls
// onSkip. Nothing is stored, so the prompt returns at every launch while access is missing.
// This system has no settings page to open: the prompt opens none, and its
// "Open System Settings" default button is hidden.
class FullDiskAccessPromptView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FullDiskAccessPromptView)

public:
    static constexpr int kPollIntervalMs = 1500;

    // `probe` is FullDiskAccess::probe() unless a test gives its own; one that throws counts
    // as not granted.
    FullDiskAccessPromptView(std::function<void()> onSkip,
        std::function<void()> onGranted,
        FullDiskAccess &access,
        std::function<bool()> probe = {},
        QWidget *parent = nullptr);
    ~FullDiskAccessPromptView() override;

    QPushButton *skipButton() const;
    QPushButton *openSettingsButton() const;
    QString statusText() const;
    // Runs only while the view is on screen.
    const QTimer *pollTimer() const;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QWidget *makeHero();
    QWidget *makeExplanation();
    QWidget *makeFooter();
    void poll();
    void grantedChanged(bool granted);
    void renderStatus();

    std::function<void()> m_onSkip;
    std::function<void()> m_onGranted;
    FullDiskAccess &m_access;
    std::function<bool()> m_probe;
    QTimer *m_poll = nullptr;
    QPushButton *m_skip = nullptr;
    QPushButton *m_openSettings = nullptr;
    QWidget *m_waiting = nullptr;
    QWidget *m_granted = nullptr;
    QLabel *m_waitingText = nullptr;
    QLabel *m_grantedText = nullptr;
};
