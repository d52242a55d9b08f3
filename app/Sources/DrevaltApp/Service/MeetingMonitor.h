#pragma once

#include <functional>
#include <optional>

#include <QDateTime>
#include <QObject>
#include <QString>

class QTimer;

// Tells the service script that a call or meeting is on: every 10 seconds, while another
// process uses a camera or a microphone, ~/.velmora/state/meeting.flag is freshly touched;
// once none does, the flag this instance wrote is deleted. The script counts a meeting only
// while the flag is at most 30 seconds old, so a flag left behind expires by itself.
//
// Main thread; the device check runs on the thread pool.
class MeetingMonitor final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MeetingMonitor)

public:
    static constexpr double kPollInterval = 10;

    static MeetingMonitor &shared();

    explicit MeetingMonitor(QObject *parent = nullptr);
    ~MeetingMonitor() override;

    double pollInterval() const;
    // When this instance last wrote the flag; none before that and once it removed it.
    const std::optional<QDateTime> &lastWroteAt() const;
    bool isTimerRunning() const;
    QString flagPath() const;

    // Creates the state folder, ticks at once and then every 10 seconds. A second call ticks
    // again but adds no second timer.
    void start();
    // One check; `done` runs on the main thread after it.
    void tick(std::function<void()> done = {});
    // Whether another process uses a camera or a microphone. Blocking.
    static bool isMeetingActive();
    void writeFlag();
    void removeFlag();

private:
    QTimer *m_timer = nullptr;
    std::optional<QDateTime> m_lastWroteAt;
};
