// The lifetime popover and its pills: which pill is chosen, the pin pill's texts, that every
// choice closes it, and the press look on a clock the test moves.
#include <QTest>
#include <QToolButton>

#include "../Junk/JunkStoreFixture.h"
#include "JunkWindow/Views/JunkCard.h"
#include "JunkWindow/Views/LifetimePopover.h"
#include "JunkWindow/Views/PillButton.h"
#include "Platform/Views/AnchoredPopover.h"

using namespace Qt::StringLiterals;

// Every callback of a popover made here lands in one list in the order of the calls, so a single
// comparison checks both what ran and in which order.
class LifetimePopoverTest : public JunkStoreFixture
{
protected:
    // The lambdas capture the fixture itself, so the popover, which the caller owns, must be gone
    // before the fixture is.
    std::unique_ptr<LifetimePopover> make(const JunkItem &item)
    {
        return std::make_unique<LifetimePopover>(
            item, [this](JunkTTL ttl) { m_calls.append(u"pick "_s + ttl.rawValue()); },
            [this] { m_calls.append(u"pin"_s); }, [this] { m_calls.append(u"unpin"_s); },
            [this] { m_calls.append(u"dismiss"_s); });
    }
    // Shared by all popovers of a test; a test that compares the whole list clears it before each
    // round.
    QStringList m_calls;
};

TEST_F(LifetimePopoverTest, ExactlyTheNearestPillIsChosen)
{
    // The seconds need not match a pill: 100000 s is about 27.8 hours and still lands on d1, 28800
    // s is 8 hours and lands on h6, and the extremes 1 and 1e12 take m5 and mo6 instead of leaving
    // no pill chosen.
    const struct {
        double seconds;
        JunkTTL expected;
    } cases[] = { { 86400, JunkTTL::d1 }, { 129600, JunkTTL::d1 }, { 100000, JunkTTL::d1 }, { 28800, JunkTTL::h6 },
        { 1, JunkTTL::m5 }, { 1e12, JunkTTL::mo6 } };
    for (const auto &c : cases) {
        JunkItem item = textScrap(u"x"_s);
        item.ttlSeconds = c.seconds;
        auto popover = make(item);
        EXPECT_EQ(popover->width(), LifetimePopover::kWidth);
        ASSERT_EQ(popover->lifetimePills().size(), 23);
        // Counting over all pills shows that no second one is marked; the lookup by value below
        // then shows that the marked one is the right one.
        int chosen = 0;
        for (PillButton *pill : popover->lifetimePills())
            chosen += pill->isSelected() ? 1 : 0;
        EXPECT_EQ(chosen, 1) << c.seconds;
        EXPECT_TRUE(popover->lifetimePill(c.expected)->isSelected()) << c.seconds;
        EXPECT_EQ(popover->lifetimePill(c.expected)->text(), c.expected.amountLabel());
    }
}

TEST_F(LifetimePopoverTest, PinPillAndChoicesCloseThePopover)
{
    const struct {
        bool pinned;
        const char *title;
        const char *symbol;
        const char *call;
    } cases[] = { { true, "Unpin", "pin.slash", "unpin" }, { false, "Pin to top", "pin", "pin" } };
    for (const auto &c : cases) {
        m_calls.clear();
        auto popover = make(textScrap(u"x"_s, 0, JunkTTL::d1, c.pinned));
        PillButton *pin = popover->pinPill();
        EXPECT_EQ(pin->text(), QString::fromUtf8(c.title));
        EXPECT_EQ(pin->systemImage(), QString::fromUtf8(c.symbol));
        EXPECT_EQ(pin->isSelected(), c.pinned);
        pin->click();
        // The pin or unpin call comes before the dismissal, and the list comparison holds the
        // popover to that order.
        EXPECT_EQ(m_calls, (QStringList { QString::fromUtf8(c.call), u"dismiss"_s }));
    }
    // Choosing the lifetime already chosen still picks and closes.
    m_calls.clear();
    auto popover = make(textScrap(u"x"_s, 0, JunkTTL::d1));
    popover->lifetimePill(JunkTTL::d1)->click();
    EXPECT_EQ(m_calls, (QStringList { u"pick d1"_s, u"dismiss"_s }));
}

TEST_F(LifetimePopoverTest, PressLookEndsOnTheClock)
{
    int runs = 0;
    PillButton pill(u"5"_s, QString(), false, false, [&runs] { ++runs; });
    // The scheduler has to be in place before the click, since the click is what starts the timed
    // end of the press.
    pill.setScheduler(m_clock.scheduler());
    // Even a text of one character keeps a minimum width.
    EXPECT_GE(pill.sizeHint().width(), 30);
    pill.click();
    EXPECT_EQ(runs, 1) << "the action does not wait for the press";
    EXPECT_TRUE(pill.isPressedLook());
    EXPECT_DOUBLE_EQ(pill.scale(), 0.88);
    // Moving the clock by exactly kPressMs is enough to end the press; no real time passes.
    m_clock.advance(std::chrono::milliseconds(PillButton::kPressMs));
    EXPECT_FALSE(pill.isPressedLook());
    EXPECT_DOUBLE_EQ(pill.scale(), 1.0);
}

TEST_F(LifetimePopoverTest, CardBadgeOpensItAndAChoiceClosesIt)
{
    // Declared before the card because the card's action holds a reference to it.
    QList<JunkTTL> picked;
    JunkCard::Actions actions;
    actions.onSetLifetime = [&picked](JunkTTL ttl) { picked.append(ttl); };
    JunkCard::Services services;
    services.schedule = m_clock.scheduler();
    JunkCard card(textScrap(u"note"_s, 0, JunkTTL::h3), m_clock.now, 300, std::move(actions), services);
    card.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&card, 30000));
    card.findChild<QToolButton *>(u"lifetimeBadge"_s)->click();
    ASSERT_TRUE(card.showLifetime());
    AnchoredPopover *popover = card.lifetimePopover();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popover, 30000));
    auto *content = qobject_cast<LifetimePopover *>(popover->content());
    ASSERT_NE(content, nullptr);
    EXPECT_TRUE(content->lifetimePill(JunkTTL::h3)->isSelected());
    content->lifetimePill(JunkTTL::d1)->click();
    EXPECT_EQ(picked, QList<JunkTTL> { JunkTTL::d1 });
    // The badge's popover may need further turns of the event loop to close, so the state is
    // awaited and not read at once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !card.showLifetime(); }, 30000));
}
