// The grid: column counts, round-robin dealing, lazy cards kept by scrap id, and the
// callbacks each card gets by kind.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include "../Junk/JunkStoreFixture.h"
#include "JunkWindow/JunkMasonryLayout.h"
#include "JunkWindow/Views/JunkMasonry.h"
#include "Support/WidgetChecks.h"

using namespace Qt::StringLiterals;

// Checks the grid in two stages: first the pure layout functions, which turn a width into a column
// count and a list into columns, then JunkMasonry widgets on screen. The fixture builds a grid
// whose callbacks only append a line to m_calls, so a test runs a card action and reads back which
// callback ran and with which text. Cards appear after the grid is shown and given its items, so
// the tests look cards up by scrap id only after setItems. The last test builds its own grid with
// a real store behind it, for cards that draw on media and files on disk.
TEST(JunkMasonryLayout, ColumnCounts)
{
    // The expected counts follow width / 230 rounded down and held between 1 and 5: 689.9 gives 2,
    // 690 gives 3, and 2000 would give 8 but stays at 5. Zero, negative and NaN widths give 1, so
    // a caller can divide by the count or index column 0 before the widget has a real size.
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
    // Item i goes to column i % 3, so 7 items give columns of 3, 2 and 2, and reading across the
    // columns keeps the list's order.
    const auto three = JunkMasonryLayout::distributeIntoColumns(items, 3);
    ASSERT_EQ(three.size(), 3);
    EXPECT_EQ(texts(three[0]), u"0,3,6"_s);
    EXPECT_EQ(texts(three[1]), u"1,4"_s);
    EXPECT_EQ(texts(three[2]), u"2,5"_s);
    // With fewer items than columns the result still has one list per column; the empty ones are
    // kept, so single[4] is a valid index.
    const auto single = JunkMasonryLayout::distributeIntoColumns(items.mid(0, 1), 5);
    EXPECT_EQ(texts(single[0]), u"0"_s);
    EXPECT_TRUE(single[4].isEmpty());
}

class JunkMasonryTest : public JunkStoreFixture
{
protected:
    // Builds a grid without a store, with timed work going through the fixture's clock. The
    // callbacks capture the fixture, so a grid must not outlive the test that made it.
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
    // One entry per callback, as a verb and the scrap's text, in call order. Tests use takeLast so
    // that a later check cannot match an entry already checked.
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
    // Items are set once the window is exposed, so the visible area that decides which cards are
    // made is the real one. Width 700 gives 3 columns, since 700 / 230 is just over 3.
    grid->setItems(items, m_clock.now);
    ASSERT_EQ(grid->columnCount(), 3);
    // Counts the cards that exist, not the scraps: a column lists a card only once it has been
    // made.
    auto made = [&] {
        qsizetype n = 0;
        for (const auto &column : grid->columns())
            n += column.size();
        return n;
    };
    // The first pass is bounded on both sides: more than 2 cards shows that the visible area was
    // filled, and fewer than 120 that the rest were put off.
    const qsizetype first = made();
    EXPECT_GT(first, 2);
    EXPECT_LT(first, 120) << "cards below the visible area wait";
    EXPECT_EQ(grid->columns()[1].first()->item().plainText, u"scrap 1"_s);

    // Scrolling to the end makes the rest.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            // The maximum is read again on each poll, so a scroll range that grows as cards are
            // added is still followed to its end.
            grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum());
            return made() == 120;
        },
        30000))
        << made();

    // A store update keeps the card (and its flash) for the same scrap.
    JunkCard *card = grid->card(items[4].id);
    // Copying calls onCopy and also starts the card's copied flash, the state that has to outlive
    // the update below.
    card->runCopy();
    EXPECT_EQ(m_calls.takeLast(), u"copy scrap 4"_s);
    items[4].plainText = u"scrap 4 edited"_s;
    // Dropping the first scrap moves scrap 4 from index 4 to 3, and so from column 1 to column 0
    // (4 % 3 = 1, 3 % 3 = 0). Its card must therefore be found by id, not by place.
    items.removeAt(0);
    grid->setItems(items, m_clock.now);
    // The same pointer means that the card was moved rather than rebuilt; a new card would have
    // lost its flash.
    EXPECT_EQ(grid->card(items[3].id), card);
    EXPECT_TRUE(card->justCopied());
    // The kept card must also take in the new content: the callback now gets the edited text, not
    // the item the card was made with.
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
    // There is no wait for exposure here. Four scraps over five columns put one card at the top of
    // each of the first four, so none has to be scrolled to.
    grid->setItems({ text, link, file, group }, m_clock.now);
    EXPECT_EQ(grid->columnCount(), 5);
    // The edit button is present for the note and the link and missing for the file and the file
    // group. It is looked up by object name, so renaming the button breaks this check.
    const struct {
        JunkItem item;
        bool edit;
    } cases[] = { { text, true }, { link, true }, { file, false }, { group, false } };
    for (const auto &c : cases)
        EXPECT_EQ(grid->card(c.item.id)->findChild<QToolButton *>(u"editButton"_s) != nullptr, c.edit)
            << c.item.plainText.toStdString();
}

TEST_F(JunkMasonryTest, EveryKindInARealWindow)
{
    auto store = makeStore();
    // Creates a file with its parent folders under the test's home and returns the full path. It
    // uses EXPECT because ASSERT returns without a value, which a lambda returning a path cannot
    // do.
    auto file = [this](const QString &relative) {
        const QString path = m_home.file(relative);
        QDir().mkpath(QFileInfo(path).path());
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("data");
        return path;
    };
    QList<JunkItem> items;
    JunkItem text = textScrap(u"A plain note\nwith a second line"_s);
    items.append(text);
    JunkItem link = textScrap(u"https://example.com/article"_s);
    link.color = JunkColor::Blue;
    items.append(link);
    JunkItem picture = textScrap(u"a picture"_s);
    picture.kind = JunkKind::Image;
    // The thumbnail's name is the scrap's id in upper case without braces, plus a suffix. The same
    // name is used to save the image in the store's media folder, which must be done before the
    // grid makes the card.
    picture.thumbFile = picture.id.toString(QUuid::WithoutBraces).toUpper() + u"-thumb.png"_s;
    QDir().mkpath(store->mediaDir());
    QImage image(QSize(300, 200), QImage::Format_ARGB32);
    image.fill(QColor(80, 140, 220));
    ASSERT_TRUE(image.save(store->mediaDir() + u'/' + *picture.thumbFile, "PNG"));
    items.append(picture);
    JunkItem single = textScrap(u"Report.pdf"_s, 0, JunkTTL::w2, true);
    single.kind = JunkKind::FileRef;
    single.fileRefName = u"Report.pdf"_s;
    single.fileRefPath = file(u"Documents/Report.pdf"_s);
    items.append(single);
    // This file scrap has no local path, only the details of a remote file, and its card is
    // expected to offer a receive button.
    JunkItem offered = textScrap(u"film.mov"_s);
    offered.kind = JunkKind::FileRef;
    offered.fileRefName = u"film.mov"_s;
    offered.ruzodaFileID = u"F1"_s;
    offered.ruzodaPeer = u"phone"_s;
    offered.origin = u"Phone"_s;
    offered.ruzodaState = u"shadow"_s;
    offered.ruzodaSizeBytes = 4'200'000;
    items.append(offered);
    JunkItem group = textScrap(u"3 files"_s);
    group.kind = JunkKind::FileGroup;
    group.color = JunkColor::Orange;
    // The group mixes three cases: here.txt exists, moved.txt is a link to a file in another
    // folder, and gone.txt is never created. Two marks are expected on its card.
    const QString moved = m_home.file(u"Documents/moved.txt"_s);
    ASSERT_TRUE(QFile::link(file(u"Drive/moved.txt"_s), moved));
    group.files = QList<JunkFile> { { file(u"Documents/here.txt"_s), u"here.txt"_s }, { moved, u"moved.txt"_s },
        { m_home.file(u"Documents/gone.txt"_s), u"gone.txt"_s } };
    items.append(group);
    JunkItem many = textScrap(u"6 files"_s);
    many.kind = JunkKind::FileGroup;
    QList<JunkFile> six;
    // None of these six paths is created. The card for this larger group is expected to have a
    // summary.
    for (int i = 0; i < 6; ++i)
        six.append({ m_home.file(u"f%1.txt"_s.arg(i)), u"photo-%1.jpg"_s.arg(i) });
    many.files = six;
    items.append(many);

    // The store is passed as a raw pointer. It is declared before the grid, so it is destroyed
    // after it.
    JunkCard::Services services;
    services.store = store.get();
    services.schedule = m_clock.scheduler();
    JunkMasonry grid(JunkMasonry::Actions {}, services);
    grid.resize(960, 640);
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid, 30000));
    grid.setItems(items, m_clock.now);
    ASSERT_EQ(grid.columnCount(), 4);
    // Seven scraps in four columns make two rows, and every card must exist already without
    // scrolling. ASSERT stops the test here, because the checks below call findChild on these
    // cards.
    for (const JunkItem &item : items)
        ASSERT_NE(grid.card(item.id), nullptr) << item.plainText.toStdString();
    EXPECT_NE(grid.card(picture.id)->findChild<QWidget *>(u"picture"_s), nullptr);
    EXPECT_NE(grid.card(offered.id)->findChild<QWidget *>(u"receiveButton"_s), nullptr);
    EXPECT_EQ(grid.card(group.id)->findChildren<QWidget *>(u"mark"_s).size(), 2);
    EXPECT_NE(grid.card(many.id)->findChild<QWidget *>(u"summary"_s), nullptr);
    // Lets pending layout and paint events run before the screen is captured.
    QCoreApplication::processEvents();
    WidgetChecks::saveScreenImage(u"junk-grid-every-kind"_s, grid.frameGeometry());
}
