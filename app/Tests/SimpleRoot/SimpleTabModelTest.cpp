/*
 * Drives a SimpleTabModel through its public calls and checks which tab is selected, shown and
 * offered after each one. The model is given a callable that says whether the third tab is in
 * effect, and it asks again on later calls, so flipping a captured bool changes its answers. The
 * selected and the shown tab are checked apart, because a hidden tab can stay selected while Home
 * shows. rawValue and simpleTabFromRaw are checked as the text form that showTabNamed accepts.
 */
#include "SimpleRoot/SimpleTabModel.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

using namespace Qt::StringLiterals;

namespace
{

struct NextCase {
    const char *name;
    bool junk;
    SimpleTab from;
    SimpleTab expected;
};

// Toggling wraps through the offered tabs; a tab that is not offered goes to Home.
TEST(SimpleTabModelTest, NextTabWrapsThroughTheOfferedTabs)
{
    const NextCase cases[] = {
        { "HomeToApps", true, SimpleTab::Home, SimpleTab::Apps },
        { "AppsToZoziZore", true, SimpleTab::Apps, SimpleTab::JunkYard },
        { "ZoziZoreWrapsToHome", true, SimpleTab::JunkYard, SimpleTab::Home },
        { "HiddenAppsToHome", false, SimpleTab::Apps, SimpleTab::Home },
        { "HiddenHomeToApps", false, SimpleTab::Home, SimpleTab::Apps },
        { "HiddenZoziZoreToHome", false, SimpleTab::JunkYard, SimpleTab::Home },
    };
    for (const NextCase &c : cases) {
        SCOPED_TRACE(c.name);
        SimpleTabModel model([&c] { return c.junk; });
        model.select(c.from);
        // Read before toggle() on purpose: if nextTab() itself moved the selection, toggle() would
        // land one tab too far and the last check would fail.
        EXPECT_EQ(model.nextTab(), c.expected);
        model.toggle();
        EXPECT_EQ(model.selectedTab(), c.expected);
    }
}

TEST(SimpleTabModelTest, ZoziZoreIsOfferedOnlyWhileTheFeatureIsInEffect)
{
    // Captured by reference, so the test can change the answer without telling the model.
    bool junk = true;
    SimpleTabModel model([&junk] { return junk; });
    EXPECT_EQ(model.visibleTabs(), (std::vector { SimpleTab::Home, SimpleTab::Apps, SimpleTab::JunkYard }));
    junk = false;
    EXPECT_EQ(model.visibleTabs(), (std::vector { SimpleTab::Home, SimpleTab::Apps }));

    // Asked for by name while hidden: selected, but the Home view shows.
    model.showTabNamed(u"Zozi Zore"_s);
    EXPECT_EQ(model.selectedTab(), SimpleTab::JunkYard);
    EXPECT_EQ(model.shownTab(), SimpleTab::Home);
    // toggle() works from the selected tab, not the shown one: from Home it would go to Apps, from
    // the hidden tab it goes to Home.
    model.toggle();
    EXPECT_EQ(model.selectedTab(), SimpleTab::Home);

    // Ctrl-3 does nothing while it is hidden.
    model.selectByNumber(2);
    model.selectByNumber(3);
    EXPECT_EQ(model.selectedTab(), SimpleTab::Apps);
    junk = true;
    model.selectByNumber(3);
    EXPECT_EQ(model.selectedTab(), SimpleTab::JunkYard);
    model.selectByNumber(1);
    EXPECT_EQ(model.selectedTab(), SimpleTab::Home);
}

// Only the text of one of the three raw values selects a tab.
TEST(SimpleTabModelTest, ShowTabNamedIgnoresEverythingButTheThreeNames)
{
    // Near misses in case, spacing and type. QVariant would convert the one-item list and the byte
    // array to the text "Apps", so the stored type has to count as well.
    const QVariant ignored[] = {
        QVariant(),
        QVariant(u"home"_s),
        QVariant(u" Apps"_s),
        QVariant(u"ZoziZore"_s),
        QVariant(u"junkYard"_s),
        QVariant(2),
        QVariant(QStringList { u"Apps"_s }),
        QVariant(QByteArray("Apps")),
    };
    SimpleTabModel model([] { return true; });
    QSignalSpy changes(&model, &SimpleTabModel::selectedTabChanged);
    for (const QVariant &object : ignored) {
        SCOPED_TRACE(object.toString().toStdString());
        model.showTabNamed(object);
        EXPECT_EQ(model.selectedTab(), SimpleTab::Home);
    }
    // Home is also the starting tab, so only the signal count can show that nothing was set along
    // the way.
    EXPECT_EQ(changes.count(), 0);
    // Home comes last because the model already stands on it: in this order each of the three
    // steps is a real change.
    for (SimpleTab tab : { SimpleTab::Apps, SimpleTab::JunkYard, SimpleTab::Home }) {
        model.showTabNamed(rawValue(tab));
        EXPECT_EQ(model.selectedTab(), tab);
    }
    EXPECT_EQ(changes.count(), 3);
}

TEST(SimpleTabModelTest, RawValuesAreTheLabels)
{
    EXPECT_EQ(rawValue(SimpleTab::Home), u"Home"_s);
    EXPECT_EQ(rawValue(SimpleTab::Apps), u"Apps"_s);
    EXPECT_EQ(rawValue(SimpleTab::JunkYard), u"Zozi Zore"_s);
    EXPECT_EQ(simpleTabFromRaw(u"Zozi Zore"_s), SimpleTab::JunkYard);
    // Case matters, and a miss gives nullopt instead of falling back to a tab.
    EXPECT_EQ(simpleTabFromRaw(u"APPS"_s), std::nullopt);
}

TEST(SimpleTabModelTest, TheInitialTabIsAppliedOnce)
{
    SimpleTabModel model([] { return true; });
    EXPECT_FALSE(model.didApplyInitialTab());
    model.applyInitialTab(SimpleTab::Apps);
    EXPECT_EQ(model.selectedTab(), SimpleTab::Apps);
    EXPECT_TRUE(model.didApplyInitialTab());
    // Moves off the first initial tab, so that a second application would show as JunkYard.
    model.select(SimpleTab::Home);
    model.applyInitialTab(SimpleTab::JunkYard);
    EXPECT_EQ(model.selectedTab(), SimpleTab::Home);
}

} // namespace
