#pragma once

#include <functional>
#include <optional>

#include <QPointer>
#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;
class QTimer;
class StatusModel;

// Shown at start-up when the service's LaunchAgent is not loaded: what the service does, in
// three points, and two ways on: Start Service (Return) loads it, Quit Velmora (Escape) leaves.
// Closes itself, through onLoaded, as soon as the status model reports the agent loaded,
// whoever loaded it; onLoaded may come twice. While shown it refreshes the model every 1.5 s.
class ServiceStartPromptView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ServiceStartPromptView)

public:
    static constexpr int kRefreshIntervalMs = 1500;
    static constexpr int kAttemptPauseMs = 500;
    static constexpr int kAttemptRefreshes = 20;

    ServiceStartPromptView(std::function<void()> onLoaded,
        std::function<void()> onQuit,
        StatusModel *statusModel,
        QWidget *parent = nullptr);
    ~ServiceStartPromptView() override;

    bool isStarting() const;
    const std::optional<QString> &errorMessage() const;

Q_SIGNALS:
    // The view's state changed: starting, the error, or both.
    void stateChanged();

private:
    void startAttempt();
    void setState(bool starting, const std::optional<QString> &error);
    void scheduleBackgroundRefresh();
    void serviceLoadedChanged();
    QWidget *makeHeader();
    QWidget *makeBody();
    QWidget *makeFooter();

    std::function<void()> m_onLoaded;
    std::function<void()> m_onQuit;
    QPointer<StatusModel> m_statusModel;
    bool m_isStarting = false;
    std::optional<QString> m_errorMessage;
    bool m_wasLoaded = false;
    QPushButton *m_start = nullptr;
    QPushButton *m_quit = nullptr;
    QWidget *m_startingLabel = nullptr;
    QWidget *m_errorBox = nullptr;
    QLabel *m_errorText = nullptr;
    QTimer *m_backgroundTimer = nullptr;
};
