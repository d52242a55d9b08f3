#pragma once

#include <map>
#include <memory>

#include "JunkCurtain/CurtainSeams.h"

// The curtain's display, window and time as tables a test sets and moves by hand.

// Time that moves only when the test moves it; work due at the same moment runs in the order
// it was scheduled.
class ManualCurtainClock final : public CurtainClock
{
public:
    Token after(int ms, std::function<void()> run) override;
    Token every(int ms, std::function<void()> run) override;
    void cancel(Token token) override;

    // Runs everything due up to now + ms, work scheduled meanwhile included.
    void advance(int ms);
    qint64 now() const;
    bool isPending(Token token) const;
    // How many single items of that delay were ever scheduled; how many repeating ones run now.
    int scheduledCount(int ms) const;
    int repeatingCount() const;

private:
    struct Item {
        int interval = 0;
        bool repeat = false;
        std::function<void()> run;
    };
    Token schedule(int ms, bool repeat, std::function<void()> run);

    qint64 m_now = 0;
    Token m_next = 0;
    std::map<Token, Item> m_items;
    // (due, order) → token
    std::map<std::pair<qint64, Token>, Token> m_due;
    std::map<int, int> m_scheduled;
};

// Screens and a pointer as the test places them.
class TableCurtainDisplay final : public CurtainDisplay
{
public:
    QList<CurtainScreen> screens() const override;
    std::optional<qsizetype> mainScreen() const override;
    QPointF pointer() const override;
    bool canPoll() const override;

    QList<CurtainScreen> screenList;
    std::optional<qsizetype> main = 0;
    QPointF pointerAt;
    bool pollable = true;
};

// A window that only records: its frame jumps to an animation's end at once, and the
// animation's completion comes on the clock after its duration.
class RecordingCurtainPanel final : public CurtainPanel
{
public:
    struct Record {
        int contents = 0;
        CurtainGeometry::Side side = CurtainGeometry::Side::Right;
        double topInset = -1;
        int orderedFront = 0;
        int orderedOut = 0;
    };

    RecordingCurtainPanel(CurtainClock &clock, std::shared_ptr<Record> record);
    ~RecordingCurtainPanel() override;

    bool isVisible() const override;
    QRectF frame() const override;
    void setFrame(const QRectF &frame) override;
    void setContent(CurtainGeometry::Side side, double topInset) override;
    void setAlpha(double alpha) override;
    void orderFront() override;
    void orderOut() override;
    void animate(const QRectF &to, int durationMs, Easing easing, std::function<void()> done) override;

private:
    CurtainClock &m_clock;
    std::shared_ptr<Record> m_record;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    QRectF m_frame;
    bool m_visible = false;
};
