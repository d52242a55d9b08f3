// The grid: column counts, round-robin dealing, lazy cards kept by scrap id, and the
// callbacks each card gets by kind.
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include "../Junk/JunkStoreFixture.h"
#include "JunkWindow/JunkMasonryLayout.h"
#include "JunkWindow/Views/JunkMasonry.h"

using namespace Qt::StringLiterals;

TEST(JunkMasonryLayout, ColumnCounts)
{
    const struct {
        double width;
        int columns;
    } cases[] = { { 0, 1 }, { -10, 1 }, { 459, 1 }, { 460, 2 }, { 689.9, 2 }, { 690, 3 }, { 920, 4 }, { 1150, 5 },
        { 2000, 5 }, { std::nan(""), 1 } };
    for (const auto &c : cases)
        EXPECT_EQ(JunkMasonryLayout::columnCount(c.width), c.columns) << c.width;
}

TEST(JunkMasonryLayout, DealsRoundRobin)
{
    QList<JunkItem> items;
    for (int i = 0; i < 7; ++i) {
        JunkItem item;
        item.plainText = QString::number(i);
        items.append(item);
    }
    auto texts = [](const QList<JunkItem> &column) {
        QStringList out;
        for (const JunkItem &item : column)
            out.append(item.plainText);
        return out.join(u',');
    };
    const auto three = JunkMasonryLayout::distributeIntoColumns(items, 3);
    ASSERT_EQ(three.size(), 3);
    EXPECT_EQ(texts(three[0]), u"0,3,6"_s);
    EXPECT_EQ(texts(three[1]), u"1,4"_s);
    EXPECT_EQ(texts(three[2]), u"2,5"_s);
    const auto single = JunkMasonryLayout::distributeIntoColumns(items.mid(0, 1), 5);
    EXPECT_EQ(texts(single[0]), u"0"_s);
    EXPECT_TRUE(single[4].isEmpty());
}

class JunkMasonryTest : public JunkStoreFixture
{
protected:
    std::unique_ptr<JunkMasonry> makeGrid(QSize size)
    {
        JunkMasonry::Actions actions;
        actions.onCopy = [this](const JunkItem &item) { m_calls.append(u"copy "_s + item.plainText); };
        actions.onEdit = [this](const JunkItem &item) { m_calls.append(u"edit "_s + item.plainText); };
        actions.onOpenFile = [this](const JunkItem &item) { m_calls.append(u"file "_s + item.plainText); };
        actions.onOpenLink = [this](const JunkItem &item) { m_calls.append(u"link "_s + item.plainText); };
        JunkCard::Services services;
        services.schedule = m_clock.scheduler();
        auto grid = std::make_unique<JunkMasonry>(std::move(actions), services);
        grid->resize(size);
        return grid;
    }
    QStringList m_calls;
};

TEST_F(JunkMasonryTest, CardsAreMadeAsTheyScrollIntoViewAndKeptById)
{
    QList<JunkItem> items;
    for (int i = 0; i < 120; ++i)
        items.append(textScrap(u"scrap %1"_s.arg(i)));
    auto grid = makeGrid(QSize(700, 400));
    grid->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(grid.get(), 30000));
    grid->setItems(items, m_clock.now);
    ASSERT_EQ(grid->columnCount(), 3);
    auto made = [&] {
        qsizetype n = 0;
        for (const auto &column : grid->columns())
            n += column.size();
        return n;
    };
    const qsizetype first = made();
    EXPECT_GT(first, 2);
    EXPECT_LT(first, 120) << "cards below the visible area wait";
    EXPECT_EQ(grid->columns()[1].first()->item().plainText, u"scrap 1"_s);

    // Scrolling to the end makes the rest.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum());
            return made() == 120;
        },
        30000))
        << made();

    // A store update keeps the card (and its flash) for the same scrap.
    JunkCard *card = grid->card(items[4].id);
    card->runCopy();
    EXPECT_EQ(m_calls.takeLast(), u"copy scrap 4"_s);
    items[4].plainText = u"scrap 4 edited"_s;
    items.removeAt(0);
    grid->setItems(items, m_clock.now);
    EXPECT_EQ(grid->card(items[3].id), card);
    EXPECT_TRUE(card->justCopied());
    card->runCopy();
    EXPECT_EQ(m_calls.takeLast(), u"copy scrap 4 edited"_s);
}

TEST_F(JunkMasonryTest, OptionalCallbacksByKind)
{
    JunkItem text = textScrap(u"note"_s);
    JunkItem link = textScrap(u"https://example.com"_s);
    JunkItem file = textScrap(u"a.pdf"_s);
    file.kind = JunkKind::FileRef;
    file.fileRefName = u"a.pdf"_s;
    JunkItem group = textScrap(u"two"_s);
    group.kind = JunkKind::FileGroup;
    auto grid = makeGrid(QSize(1200, 800));
    grid->show();
    grid->setItems({ text, link, file, group }, m_clock.now);
    EXPECT_EQ(grid->columnCount(), 5);
    const struct {
        JunkItem item;
        bool edit;
    } cases[] = { { text, true }, { link, true }, { file, false }, { group, false } };
    for (const auto &c : cases)
        EXPECT_EQ(grid->card(c.item.id)->findChild<QToolButton *>(u"editButton"_s) != nullptr, c.edit)
            << c.item.plainText.toStdString();
}
