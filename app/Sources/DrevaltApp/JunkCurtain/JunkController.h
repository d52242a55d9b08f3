#pragma once

#include <functional>

#include <QObject>
#include <QUuid>

class ClipboardCapture;
class JunkClipboardWatcher;
class JunkCurtain;
class JunkHotKeys;
class JunkStore;
class QTimer;

// The one switchboard of Zozi Zore's background work: while the feature gate is open it runs
// the clipboard watcher (when capture is on), the Junk hot keys, the curtain's edge trigger and
// an hourly expiry sweep, and stops them all when it closes. Holds the two window hooks the
// application shell fills. Main thread only.
class JunkController final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(JunkController)

public:
    static constexpr int kPruneIntervalMs = 3600 * 1000;
    static constexpr int kPruneToleranceMs = 600 * 1000;

    struct Services {
        JunkClipboardWatcher *watcher = nullptr;
        ClipboardCapture *capture = nullptr;
        JunkHotKeys *hotKeys = nullptr;
        JunkCurtain *curtain = nullptr;
        JunkStore *store = nullptr;
        // Whether Zozi Zore is in effect, asked afresh at every use.
        std::function<bool()> gate;
        int pruneIntervalMs = kPruneIntervalMs;
    };

    // Over the shared watcher, switches, hot keys, curtain and store, on first use.
    static JunkController &shared();

    explicit JunkController(Services services, QObject *parent = nullptr);
    ~JunkController() override;

    // The hooks; calling one still unset does nothing.
    void setOpenWindow(std::function<void()> open);
    void setOpenLightbox(std::function<void(const QUuid &)> open);
    void openWindow() const;
    void openLightbox(const QUuid &id) const;

    // Once: the four hot-key actions and the capture switches' watch. Then applyGate().
    void wire();
    bool isWired() const;
    // Starts or stops everything by the gate; safe to call any number of times.
    void applyGate();
    bool hasPruneTimer() const;

private:
    void startPruneTimer();

    Services m_services;
    std::function<void()> m_openWindow;
    std::function<void(const QUuid &)> m_openLightbox;
    QTimer *m_pruneTimer = nullptr;
    bool m_wired = false;
};
