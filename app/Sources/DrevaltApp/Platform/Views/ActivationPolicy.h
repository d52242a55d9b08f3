#pragma once

#include <optional>

#include <QDBusConnection>
#include <QObject>
#include <QString>

class QWidget;

// Whether the application shows itself like a regular application (a taskbar entry for
// each window) or as an accessory living in the tray. On Linux an accessory's plain windows
// carry the EWMH skip-taskbar state; windows shown later follow the current policy. Their
// window type never changes: that would re-create shown native windows.
class ActivationPolicy final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ActivationPolicy)

public:
    enum class Policy { Regular, Accessory };

    static ActivationPolicy &shared();

    explicit ActivationPolicy(QObject *parent = nullptr);
    ~ActivationPolicy() override;

    Policy policy() const;
    void setPolicy(Policy policy);

    // Gives `window` the hint of the current policy.
    void apply(QWidget *window) const;

    // The taskbar entry's badge: a LauncherEntry update for the application's desktop entry
    // on the session bus, the count shown when it is not 0. Nothing without a session bus.
    void setBadgeCount(qint64 count);
    // The bus the badge goes to instead of the session bus.
    void setBadgeBus(const QDBusConnection &bus);
    static QString launcherEntryUri();
    static QString launcherEntryPath();

    // Brings the application forward: its active window, else its front visible window.
    static void activate();

Q_SIGNALS:
    void policyChanged(ActivationPolicy::Policy policy);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Policy m_policy = Policy::Regular;
    bool m_filtering = false;
    std::optional<QDBusConnection> m_badgeBus;
};
