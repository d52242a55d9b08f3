#pragma once

#include <functional>
#include <memory>

#include <QHash>
#include <QPointer>

#include "JunkCurtain/CurtainSeams.h"
#include "JunkCurtain/JunkCurtain.h"
#include "JunkCurtain/Views/JunkCurtainView.h"

class JunkCurtain;
class PanelWindow;
class QPropertyAnimation;
class QTimer;

// The curtain's window on the display: a non-activating panel that takes clicks, holding a
// curtain view over the shared store and focus.
class CurtainPanelWindow final : public CurtainPanel
{
public:
    explicit CurtainPanelWindow(JunkCurtainView::Actions actions);
    ~CurtainPanelWindow() override;

    bool isVisible() const override;
    QRectF frame() const override;
    void setFrame(const QRectF &frame) override;
    void setContent(CurtainGeometry::Side side, double topInset) override;
    void setAlpha(double alpha) override;
    void orderFront() override;
    void orderOut() override;
    void animate(const QRectF &to, int durationMs, Easing easing, std::function<void()> done) override;

    PanelWindow *window() const;
    JunkCurtainView *view() const;

private:
    JunkCurtainView::Actions m_actions;
    QPointer<PanelWindow> m_window;
    QPointer<JunkCurtainView> m_view;
    QPointer<QPropertyAnimation> m_animation;
    JunkCurtain::Edge m_edge = JunkCurtain::Edge::Right;
    QPointer<QObject> m_gutterMask;
};

// The screens and pointer as Qt reports them, in y-up terms.
class ScreenCurtainDisplay final : public CurtainDisplay
{
public:
    QList<CurtainScreen> screens() const override;
    std::optional<qsizetype> mainScreen() const override;
    QPointF pointer() const override;
    bool canPoll() const override;
};

// Main-thread timers.
class TimerCurtainClock final : public CurtainClock
{
public:
    TimerCurtainClock();
    ~TimerCurtainClock() override;
    Token after(int ms, std::function<void()> run) override;
    Token every(int ms, std::function<void()> run) override;
    void cancel(Token token) override;

private:
    Token start(int ms, bool repeat, std::function<void()> run);
    QHash<Token, QPointer<QTimer>> m_timers;
    Token m_next = 0;
};

// A real window whose strip's four actions go to `curtain`.
std::unique_ptr<CurtainPanel> makeCurtainPanelWindow(JunkCurtain &curtain);

// What the shared curtain runs on, besides its window: the screens, main-thread timers, the
// feature gate, copy-back, the shared controller's hooks, store and focus, the debug log.
JunkCurtain::Services standardCurtainServices();
