/*
 * Stands in for the curtain's clock, display and panel without real time or windows. Work
 * scheduled on the clock waits in two maps, m_items by token and m_due by moment and order, and
 * runs only inside advance(). The panel schedules its animation completions on that same clock, so
 * a test drives both by moving the time.
 */
#include "Support/CurtainTable.h"

CurtainClock::Token ManualCurtainClock::schedule(int ms, bool repeat, std::function<void()> run)
{
    const Token token = ++m_next;
    m_items[token] = { ms, repeat, std::move(run) };
    // A negative delay counts as zero. The rising token is the second part of the key, which keeps
    // items due at one moment in scheduling order.
    m_due[{ m_now + std::max(ms, 0), token }] = token;
    return token;
}

CurtainClock::Token ManualCurtainClock::after(int ms, std::function<void()> run)
{
    ++m_scheduled[ms];
    return schedule(ms, false, std::move(run));
}

CurtainClock::Token ManualCurtainClock::every(int ms, std::function<void()> run)
{
    return schedule(ms, true, std::move(run));
}

void ManualCurtainClock::cancel(Token token)
{
    // The entry in m_due stays behind; advance() drops it when it finds no item for the token.
    m_items.erase(token);
}

void ManualCurtainClock::advance(int ms)
{
    const qint64 until = m_now + ms;
    // The front is looked up afresh each round because a callback may schedule or cancel work.
    while (!m_due.empty() && m_due.begin()->first.first <= until) {
        const auto [due, order] = m_due.begin()->first;
        const Token token = m_due.begin()->second;
        m_due.erase(m_due.begin());
        const auto found = m_items.find(token);
        if (found == m_items.end())
            continue;
        // Time stands at the item's own moment while it runs, so delays it schedules count from
        // there, not from the end of the advance.
        m_now = due;
        // A copy, since the item may be erased below or by the callback itself.
        const std::function<void()> run = found->second.run;
        // A repeating item is queued again before it runs, so its callback can cancel it. With
        // every(10) from 0, advance(25) runs it at 10 and 20, leaves it due at 30 and ends at 25.
        // The minimum step of 1 keeps a zero interval from looping forever.
        if (found->second.repeat)
            m_due[{ m_now + std::max(found->second.interval, 1), ++m_next }] = token;
        else
            m_items.erase(found);
        run();
    }
    m_now = until;
}

qint64 ManualCurtainClock::now() const
{
    return m_now;
}

bool ManualCurtainClock::isPending(Token token) const
{
    return m_items.contains(token);
}

int ManualCurtainClock::scheduledCount(int ms) const
{
    const auto found = m_scheduled.find(ms);
    return found == m_scheduled.end() ? 0 : found->second;
}

int ManualCurtainClock::repeatingCount() const
{
    int count = 0;
    for (const auto &[token, item] : m_items)
        count += item.repeat ? 1 : 0;
    return count;
}

QList<CurtainScreen> TableCurtainDisplay::screens() const
{
    return screenList;
}

std::optional<qsizetype> TableCurtainDisplay::mainScreen() const
{
    // Without screens there is no main one, whatever index main holds.
    return screenList.isEmpty() ? std::nullopt : main;
}

QPointF TableCurtainDisplay::pointer() const
{
    return pointerAt;
}

bool TableCurtainDisplay::canPoll() const
{
    return pollable;
}

RecordingCurtainPanel::RecordingCurtainPanel(CurtainClock &clock, std::shared_ptr<Record> record)
    : m_clock(clock)
    , m_record(std::move(record))
{
}

RecordingCurtainPanel::~RecordingCurtainPanel()
{
    *m_alive = false;
}

bool RecordingCurtainPanel::isVisible() const
{
    return m_visible;
}

QRectF RecordingCurtainPanel::frame() const
{
    return m_frame;
}

void RecordingCurtainPanel::setFrame(const QRectF &frame)
{
    m_frame = frame;
}

void RecordingCurtainPanel::setContent(CurtainGeometry::Side side, double topInset)
{
    ++m_record->contents;
    m_record->side = side;
    m_record->topInset = topInset;
}

void RecordingCurtainPanel::setAlpha(double) {}

void RecordingCurtainPanel::orderFront()
{
    m_visible = true;
    ++m_record->orderedFront;
}

void RecordingCurtainPanel::orderOut()
{
    m_visible = false;
    ++m_record->orderedOut;
}

void RecordingCurtainPanel::animate(const QRectF &to, int durationMs, Easing, std::function<void()> done)
{
    m_frame = to;
    if (done) {
        // The callback shares ownership of the flag, so it can still read it after the panel is
        // destroyed, and then skips done.
        m_clock.after(durationMs, [alive = m_alive, done = std::move(done)] {
            if (*alive)
                done();
        });
    }
}
