#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QObject>
#include <QString>
#include <QUuid>

#include "JunkCurtain/CurtainSeams.h"

struct JunkItem;

// The floating strip of recent scraps that slides in from the right or top screen edge while
// the pointer rests against it: polls the pointer against a thin zone, waits the open and close
// delays, shows the strip for a moment after a settings change, stays while a scrap from it is
// in the lightbox, resets a shown state whose panel left every screen, and keeps a debug log.
// Main thread only.
class JunkCurtain final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(JunkCurtain)

public:
    // The screen edge the curtain hangs on. Raw values "top" and "right".
    enum class Edge { Top, Right };
    // Exactly "top" or "right"; none for any other text.
    static std::optional<Edge> edgeFromRawValue(const QString &raw)
    {
        if (raw == QStringLiteral("top"))
            return Edge::Top;
        if (raw == QStringLiteral("right"))
            return Edge::Right;
        return std::nullopt;
    }
    static QString rawValueOf(Edge edge)
    {
        return edge == Edge::Top ? QStringLiteral("top") : QStringLiteral("right");
    }

    static constexpr auto kEnabledKey = "JunkCurtainEnabled";
    static constexpr auto kEdgeKey = "JunkCurtainEdge";
    static constexpr auto kOpenDelayKey = "JunkCurtainOpenDelayMs";
    static constexpr auto kCloseDelayKey = "JunkCurtainCloseDelayMs";
    static constexpr int kPollMs = 160;
    static constexpr int kSlideInMs = 240;
    static constexpr int kPresentingMs = 300;
    static constexpr int kSlideOutMs = 200;
    static constexpr int kHideAfterCopyMs = 450;
    static constexpr int kPreviewMs = 2500;
    static constexpr int kHeartbeatTicks = 250;

    struct Services {
        CurtainDisplay *display = nullptr;
        CurtainClock *clock = nullptr;
        // A new window for the strip; none when one cannot be made.
        std::function<std::unique_ptr<CurtainPanel>()> makePanel;
        // Whether Zozi Zore is in effect.
        std::function<bool()> gate;
        // The four actions' neighbours: copy-back, the window hooks, a new note's request.
        std::function<void(const JunkItem &)> copy;
        std::function<void()> openWindow;
        std::function<void(const QUuid &)> openLightbox;
        std::function<void()> requestNewNote;
        // Sets the shared focus.
        std::function<void(const std::optional<QUuid> &)> setFocus;
        QString logPath;
    };

    // Created on first use over the screens, the shared store, focus and controller.
    static JunkCurtain &shared();

    explicit JunkCurtain(Services services, QObject *parent = nullptr);
    ~JunkCurtain() override;
    // For a window whose actions come back here, made after the curtain.
    void setPanelMaker(std::function<std::unique_ptr<CurtainPanel>()> make);

    void armEdgeTrigger();
    void disarmEdgeTrigger();
    void edgeTick();
    // The strip on the pointer's screen for 2.5 s; nothing while Zozi Zore is off.
    void preview();
    // A new panel on the current edge, re-armed, with a preview.
    void rebuild();
    // Swaps the stored edge and rebuilds; nothing while Zozi Zore is off.
    void togglePosition();
    bool heldOpen() const;
    void setHeldOpen(bool held);
    // A hide after the close delay, unless previewing, held or already pending.
    void scheduleHide();

    // The strip's four actions.
    void copyScrap(const JunkItem &item);
    void previewScrap(const JunkItem &item);
    void newNote();
    void openJunkYard();

    Edge currentEdge() const;
    bool isArmed() const;
    bool isShown() const;
    bool isPresenting() const;
    bool isPreviewing() const;
    bool showPending() const;
    bool hidePending() const;
    qint64 edgeTickCount() const;
    bool isOnScreen() const;
    // The panel, while one exists.
    CurtainPanel *panel() const;

private:
    struct Settings {
        bool enabled = true;
        Edge edge = Edge::Right;
        int openDelayMs = 100;
        int closeDelayMs = 100;
    };
    void readSettings();
    std::optional<CurtainScreen> triggerScreen() const;
    void scheduleShow();
    void show(const CurtainScreen &screen);
    void present(const CurtainScreen &screen);
    void hide();
    void ensurePanel();
    void cancel(std::optional<CurtainClock::Token> &item);
    void log(const QString &message) const;

    Services m_services;
    Settings m_settings;
    bool m_heldOpen = false;
    std::unique_ptr<CurtainPanel> m_panel;
    std::optional<CurtainClock::Token> m_edgeTimer;
    std::optional<CurtainClock::Token> m_hideItem;
    std::optional<CurtainClock::Token> m_showItem;
    bool m_isShown = false;
    bool m_isPresenting = false;
    qint64 m_edgeTickCount = 0;
    bool m_isPreviewing = false;
    std::optional<CurtainClock::Token> m_previewItem;
    QRectF m_hiddenFrame;
    bool m_toldUnavailable = false;
};
