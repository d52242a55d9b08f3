// The Zozi Zore window as a user meets it, on a real store, watcher and search engine in a
// real window: the header's count and clear-all alert, Add image and Embed file through the
// dialog, the empty states following the typed text, the chips, the search box without an
// embedder, and opening an offered file twice; and the board as the X server shows it.
#include <cmath>

#include <QAbstractButton>
#include <QBuffer>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

#include "../JunkCurtain/EditorFixture.h"
#include "Junk/JunkSearchEngine.h"
#include "JunkCurtain/Views/JunkImageEditorView.h"
#include "JunkWindow/Views/FloatingEditor.h"
#include "JunkWindow/Views/JunkCard.h"
#include "JunkWindow/Views/JunkLightbox.h"
#include "JunkWindow/Views/JunkMasonry.h"
#include "JunkWindow/Views/JunkWindowView.h"
#include "Platform/Picture.h"
#include "Platform/UserDefaults.h"
#include "Support/RootWindowPixels.h"
#include "Support/WidgetChecks.h"

using namespace Qt::StringLiterals;

namespace
{

// Of the grey level of each pixel of `area` of `image`.
struct Greys {
    // Both figures are on qGray's scale of 0 to 255, and both stay 0 when the area held no pixel.
    double mean = 0;
    double deviation = 0;
};
// One pass gathers the sum and the sum of squares, and the deviation is the root of the mean
// square less the squared mean. For an area half 0 and half 255 that gives a mean of 127.5 and a
// deviation of 127.5, while a flat area gives 0, so the deviation tells an even grey from a fine
// pattern of the same mean.
Greys greysOf(const QImage &image, const QRect &area)
{
    // Clipping keeps pixel() from being asked for a point outside the image.
    const QRect inside = area.intersected(image.rect());
    double sum = 0, squares = 0;
    int count = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const double grey = qGray(image.pixel(x, y));
            sum += grey;
            squares += grey * grey;
            ++count;
        }
    }
    // Without pixels the division below would yield NaN. The zeros returned instead also satisfy
    // an upper bound, so a caller checking one should know that its area lies in the image.
    if (count == 0)
        return {};
    const double mean = sum / count;
    // On a flat area rounding can leave the difference a hair below zero, and its square root
    // would then be NaN, hence the floor of 0.
    return { mean, std::sqrt(std::max(0.0, squares / count - mean * mean)) };
}

// The view is made by open() and not by SetUp, so a test can fill the store or set a default first
// and check what the window shows on opening.
class JunkWindowViewTest : public EditorFixture
{
protected:
    // The base fixture goes first, as the options below use its folders. The engine gets an empty
    // embedder, so nothing here depends on a model.
    void SetUp() override
    {
        EditorFixture::SetUp();
        JunkSearchEngine::Options options;
        options.sidecarPath = m_home.file(u"junk-search-index.json"_s);
        options.mediaDir = mediaDir();
        options.embedder = JunkSearchEngine::Embedder();
        // The member is read at each call and not copied here, so a test can set m_recognised in
        // its own body, as long as it does so before the picture is read.
        options.recognize = [this](const QString &path, int) { return path.isEmpty() ? QString() : m_recognised; };
        m_engine = std::make_unique<JunkSearchEngine>(std::move(options));
    }
    void TearDown() override
    {
        // The view holds plain pointers to the fixture's store, capture and watcher, so it goes
        // before the fixture is taken down.
        m_view.reset();
        EditorFixture::TearDown();
    }

    // The pointers are borrowed from the fixture. The copy and fetch callbacks only note the
    // item's id, so a test can check what was asked for without a clipboard or a peer.
    // `hasEmbedder` decides what the view is told and nothing more: the engine's own embedder is
    // empty either way.
    JunkWindowView::Services services(bool hasEmbedder = false)
    {
        JunkWindowView::Services services;
        services.store = m_store.get();
        services.engine = m_engine.get();
        services.capture = m_capture.get();
        services.watcher = m_watcher.get();
        services.defaults = &UserDefaults::shared();
        services.clock = m_clock.clock();
        services.schedule = m_clock.scheduler();
        services.copy = [this](const JunkItem &item) { m_copied.append(item.id); };
        services.copyPath = [](const QString &) {};
        services.fetchFile = [this](const JunkItem &item) { m_fetched.append(item.id); };
        // Captured by value, because the view calls this long after services() has returned.
        services.hasEmbedder = [hasEmbedder] { return hasEmbedder; };
        return services;
    }

    // An ASSERT that fails in here ends open() alone and marks the test as failed; the test's body
    // still runs on.
    void open(bool handles = true)
    {
        m_view = std::make_unique<JunkWindowView>(handles, services());
        m_view->resize(1025, 750);
        m_view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_view.get()));
    }

    // Types into the non-native dialog's name field, as a user would, and confirms.
    void choose(const QString &folder, const QStringList &names)
    {
        QTRY_VERIFY(m_view->fileDialog() && m_view->fileDialog()->isVisible());
        QFileDialog *dialog = m_view->fileDialog();
        // With the folder set, the bare names typed below are enough to find the files.
        dialog->setDirectory(folder);
        auto *name = dialog->findChild<QLineEdit *>(u"fileNameEdit"_s);
        ASSERT_NE(name, nullptr);
        QStringList quoted;
        // The dialog takes several files as quoted names with spaces between them, and the quotes
        // keep a name with a space whole: "report final.pdf" "notes.txt" is two files, not three.
        for (const QString &n : names)
            quoted.append(u'"' + n + u'"');
        name->setText(quoted.join(u' '));
        QTest::keyClick(name, Qt::Key_Return);
    }

    // Gives back the full path. The file is closed, and so written out, when `file` goes out of
    // scope on return, so the caller can read or hash it at once.
    QString writeFile(const QString &name, const QByteArray &bytes) const
    {
        QDir().mkpath(m_home.file(u"picked"_s));
        const QString path = m_home.file(u"picked/"_s + name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // The board is a stack of pages, so comparing this pointer with emptyBoard(),
    // filteredEmptyState() or masonry() tells which of them is showing.
    QWidget *currentBoard() const
    {
        return m_view->board()->currentWidget();
    }

    // What the stand-in text recognition reads out of every picture.
    QString m_recognised;
    std::unique_ptr<JunkSearchEngine> m_engine;
    std::unique_ptr<JunkWindowView> m_view;
    QList<QUuid> m_copied;
    // Ids in the order of the calls, with repeats kept: opening the same file twice must leave two
    // entries.
    QList<QUuid> m_fetched;
};

TEST_F(JunkWindowViewTest, HeaderCountsTheBoardAndTheAlertClearsIt)
{
    open();
    EXPECT_EQ(m_view->countBadge()->text(), u"0"_s);
    EXPECT_FALSE(m_view->clearAllButton()->isEnabled());
    EXPECT_EQ(currentBoard(), m_view->emptyBoard());

    const QString kept = writeFile(u"kept.txt"_s, "keep me");
    // The sum taken here is compared after the clearing: the board's own media files must go, but
    // a file it merely refers to must keep its bytes.
    const QByteArray keptSum = sha256Of(kept);
    m_view->embedFilePaths({ kept });
    const std::optional<JunkItem> image = addImageScrap(Picture::filled(40, 30, 0xff3366cc));
    ASSERT_TRUE(image);
    for (int i = 0; i < 10; ++i) {
        JunkItem item = textScrap(u"scrap %1"_s.arg(i), 100 + i, JunkTTL::d1, i == 0);
        // Scraps 0 to 2 are red, so of the ten text scraps the Red filter below matches three.
        // With the embedded file and the picture the store holds 1 + 1 + 10 = 12.
        if (i < 3)
            item.color = JunkColor::Red;
        m_store->add(item);
    }
    // Three hidden: the badge and the alert still count twelve.
    m_view->state()->setColorFilter(JunkColor::Red);
    EXPECT_EQ(m_view->countBadge()->text(), u"12"_s);
    EXPECT_TRUE(m_view->clearAllButton()->isEnabled());
    QTest::mouseClick(m_view->clearAllButton(), Qt::LeftButton);
    QTRY_VERIFY(m_view->clearAllAlert() && m_view->clearAllAlert()->isVisible());
    QMessageBox *alert = m_view->clearAllAlert();
    EXPECT_EQ(alert->text(), u"Clear everything on the Zozi Zore?"_s);
    EXPECT_EQ(alert->informativeText(),
        u"This removes every scrap on the board right now, including pinned ones — this can't be undone. Otherwise they'd clear on their own when their timers run out."_s);
    QPushButton *clear = nullptr;
    // The button is found by its role, which leaves its label free to be checked on its own, count
    // included.
    for (QAbstractButton *button : alert->buttons()) {
        if (alert->buttonRole(button) == QMessageBox::DestructiveRole)
            clear = qobject_cast<QPushButton *>(button);
    }
    ASSERT_NE(clear, nullptr);
    EXPECT_EQ(clear->text(), u"Clear all 12 scraps"_s);
    WidgetChecks::saveScreenImage(u"junk-window-clear-all"_s, m_view->frameGeometry());
    clear->click();
    QTRY_VERIFY(!m_view->state()->confirmClearAll());
    EXPECT_TRUE(m_store->items().isEmpty());
    EXPECT_EQ(m_view->countBadge()->text(), u"0"_s);
    EXPECT_EQ(currentBoard(), m_view->emptyBoard());
    // The store empties at once, but the media files are looked for only after settled().
    settled();
    EXPECT_FALSE(QFile::exists(mediaPath(image->mediaFile)));
    EXPECT_FALSE(QFile::exists(mediaPath(image->thumbFile)));
    EXPECT_EQ(sha256Of(kept), keptSum);
}

TEST_F(JunkWindowViewTest, AddImageSkipsADamagedOne)
{
    open();
    const QByteArray png = Picture::filled(20, 20, 0xff00aa00).pngData();
    ASSERT_FALSE(png.isEmpty());
    writeFile(u"one.png"_s, png);
    // The name and the first four bytes are those of a PNG, but no picture follows, so the file
    // can be turned down only by trying to read it.
    writeFile(u"broken.png"_s, "\x89PNG not really");
    writeFile(u"two.png"_s, png);
    QTest::mouseClick(m_view->addImageButton(), Qt::LeftButton);
    choose(m_home.file(u"picked"_s), { u"one.png"_s, u"broken.png"_s, u"two.png"_s });
    QTRY_COMPARE_WITH_TIMEOUT(m_store->items().size(), 2, kWaitMs);
    // The last one added comes first, so the files chosen as one, broken, two end up as two, one.
    EXPECT_EQ(textsOf(m_store->items()), (QStringList { u"two.png"_s, u"one.png"_s }));
    for (const JunkItem &item : m_store->items()) {
        EXPECT_EQ(item.kind, JunkKind::Image);
        EXPECT_EQ(item.source, JunkSource::Manual);
        EXPECT_TRUE(QFile::exists(mediaPath(item.mediaFile)));
        // A missing media file becomes an empty string, which starts with no id, so the check
        // fails cleanly instead of reading an empty optional.
        EXPECT_TRUE(item.mediaFile.value_or(QString()).startsWith(item.id.toString(QUuid::WithoutBraces), Qt::CaseInsensitive));
    }
    // A file gone since it was chosen is skipped the same way.
    m_view->addImageFiles({ m_home.file(u"picked/vanished.png"_s) });
    settled();
    EXPECT_EQ(m_store->items().size(), 2);
}

TEST_F(JunkWindowViewTest, EmbedFileReferencesByFullPathAndLeavesTheFile)
{
    // Set before the files are added, so that both take this lifetime: "h1" is one hour, the 3600
    // seconds checked below.
    UserDefaults::shared().setValue(u"JunkDefaultTTL"_s, u"h1"_s);
    open();
    const QString a = writeFile(u"report final.pdf"_s, "pdf bytes");
    const QString b = writeFile(u"notes.txt"_s, "text bytes");
    const QByteArray before = sha256Of(a);
    QTest::mouseClick(m_view->embedFileButton(), Qt::LeftButton);
    choose(m_home.file(u"picked"_s), { u"report final.pdf"_s, u"notes.txt"_s });
    QTRY_COMPARE(m_store->items().size(), 2);
    for (const JunkItem &item : m_store->items()) {
        EXPECT_EQ(item.kind, JunkKind::FileRef);
        EXPECT_EQ(item.fileRefName, item.plainText);
        // The expected path is picked by name, so the check holds whichever of the two files was
        // added first.
        EXPECT_EQ(item.fileRefPath, item.plainText == u"notes.txt"_s ? b : a);
        EXPECT_DOUBLE_EQ(item.ttlSeconds, 3600);
    }
    EXPECT_EQ(sha256Of(a), before);
    EXPECT_TRUE(QFile::exists(b));
    // The defaults are shared and not part of this view, so the setting is taken out again lest a
    // later test pick it up.
    UserDefaults::shared().remove(u"JunkDefaultTTL"_s);
}

TEST_F(JunkWindowViewTest, EmptyStatesFollowTheTypedText)
{
    open();
    // An empty store shows the empty board whatever is typed.
    m_view->searchField()->setFocus();
    QTest::keyClicks(m_view->searchField(), u"zz"_s);
    EXPECT_EQ(currentBoard(), m_view->emptyBoard());
    EXPECT_FALSE(m_view->categoryChip(JunkFilter::Pinned)->isEnabled());
    EXPECT_TRUE(m_view->categoryChip(JunkFilter::All)->isEnabled());
    EXPECT_FALSE(m_view->deviceMenuButton()->isVisible());

    // The search still reads "zz", which "hello world" doesn't contain. The store is no longer
    // empty, so the page changes from the empty board to the one for a search without matches.
    m_store->add(textScrap(u"hello world"_s));
    EXPECT_EQ(currentBoard(), m_view->filteredEmptyState());
    // A chip with nothing to show is drawn faint beside one that has, as the screen shows it.
    QToolButton *text = m_view->categoryChip(JunkFilter::Text);
    QToolButton *pinned = m_view->categoryChip(JunkFilter::Pinned);
    ASSERT_TRUE(text->isEnabled());
    ASSERT_TRUE(WidgetChecks::shownOnScreen(*m_view, *pinned, kWaitMs));
    // One capture serves both chips, so they are compared within the same frame. It comes after
    // the wait above, which makes sure the screen has caught up with the view.
    const QImage screen = RootWindowPixels::capture();
    // The darkest pixel stands for the chip's lettering whatever its background. Global
    // coordinates are used directly as pixel positions in the capture.
    const auto darkest = [&](const QWidget &chip) {
        const QRect place(chip.mapToGlobal(QPoint(0, 0)), chip.size());
        int least = 255;
        for (int y = place.top(); y <= place.bottom(); ++y) {
            for (int x = place.left(); x <= place.right(); ++x)
                least = std::min(least, qGray(screen.pixel(x, y)));
        }
        return least;
    };
    EXPECT_LT(darkest(*text), 90);
    // The bound is relative: if the Text chip's darkest pixel is 40, that of the faint chip must
    // be above 100.
    EXPECT_GT(darkest(*pinned), darkest(*text) + 60);
    // The field holds "zzz" after this key and "zz" after the Backspace, and the message is
    // checked straight after each, so it has to follow every keystroke without delay.
    QTest::keyClick(m_view->searchField(), Qt::Key_Z);
    EXPECT_EQ(m_view->emptyMessage()->text(), u"Nothing matches “zzz”. Try fewer words."_s);
    QTest::keyClick(m_view->searchField(), Qt::Key_Backspace);
    EXPECT_EQ(m_view->emptyMessage()->text(), u"Nothing matches “zz”. Try fewer words."_s);
    // With a category chosen as well as a search typed there are two ways out, hence two buttons:
    // one drops the text, the other the category.
    QTest::mouseClick(m_view->categoryChip(JunkFilter::Text), Qt::LeftButton);
    QStringList titles;
    for (QPushButton *button : m_view->emptyActionButtons())
        titles.append(button->text());
    EXPECT_EQ(titles, (QStringList { u"Clear search"_s, u"Show all"_s }));
    EXPECT_TRUE(WidgetChecks::shownOnScreen(*m_view, *m_view->emptyActionButtons().at(1), kWaitMs));
    WidgetChecks::saveScreenImage(u"junk-window-filtered-empty"_s, m_view->frameGeometry());
    // This clears the search but not the Text category. The one scrap is a text, so it passes the
    // category and the cards come back.
    m_view->emptyActionButtons().at(0)->click();
    EXPECT_EQ(m_view->searchField()->text(), QString());
    EXPECT_EQ(currentBoard(), m_view->masonry());
    // Counts ignore the search: the Text chip counts the one scrap.
    EXPECT_TRUE(m_view->categoryChip(JunkFilter::Text)->text().endsWith(u" 1"_s));
}

TEST_F(JunkWindowViewTest, SearchBoxWithoutAnEmbedder)
{
    open();
    m_store->add(textScrap(u"alpha"_s));
    EXPECT_FALSE(m_view->smartFindButton()->isVisible());
    EXPECT_EQ(m_view->searchField()->placeholderText(), u"Search scraps…"_s);
    EXPECT_FALSE(m_view->clearSearchButton()->isVisible());
    // A lone space is enough to show the clear button, yet it filters nothing out: the cards stay.
    QTest::keyClicks(m_view->searchField(), u" "_s);
    EXPECT_TRUE(m_view->clearSearchButton()->isVisible());
    EXPECT_EQ(currentBoard(), m_view->masonry());
    // Return with no model leaves the search as typed.
    QTest::keyClicks(m_view->searchField(), u"my alpha notes"_s);
    QTest::keyClick(m_view->searchField(), Qt::Key_Return);
    // The words were typed after the space already in the field, so the query keeps its leading
    // space.
    EXPECT_EQ(m_view->state()->query(), u" my alpha notes"_s);
    QTest::mouseClick(m_view->clearSearchButton(), Qt::LeftButton);
    EXPECT_EQ(m_view->searchField()->text(), QString());
}

TEST_F(JunkWindowViewTest, OpeningAnOfferedFileFetchesAgain)
{
    JunkItem offered = textScrap(u"movie.mov"_s);
    offered.kind = JunkKind::FileRef;
    offered.fileRefName = u"movie.mov"_s;
    offered.ruzodaFileID = u"f1"_s;
    offered.ruzodaPeer = u"peer-1"_s;
    m_store->add(offered);
    // This one has a file id but no peer to fetch from, so opening it must ask for nothing.
    JunkItem noPeer = textScrap(u"x"_s);
    noPeer.kind = JunkKind::FileRef;
    noPeer.ruzodaFileID = u"f2"_s;
    m_store->add(noPeer);
    open();
    m_view->openScrap(offered);
    // Reads the state from the store by id, as the local copies don't show what opening changed.
    // An item without a state and an unknown id both give an empty string.
    const auto stateOf = [&](const QUuid &id) {
        for (const JunkItem &item : m_store->items()) {
            if (item.id == id)
                return item.ruzodaState.value_or(QString());
        }
        return QString();
    };
    EXPECT_EQ(stateOf(offered.id), u"sending"_s);
    EXPECT_EQ(stateOf(noPeer.id), QString());
    m_view->openScrap(offered);
    m_view->openScrap(noPeer);
    // The second opening fetches again though the store already says "sending", and the item
    // without a peer adds no id.
    EXPECT_EQ(m_fetched, (QList<QUuid> { offered.id, offered.id }));
}

TEST_F(JunkWindowViewTest, BoardLightboxAndEditorInTheWindow)
{
    for (int i = 0; i < 6; ++i) {
        JunkItem item = textScrap(u"Scrap number %1 with some words"_s.arg(i), 60 * i, JunkTTL::d1, i == 5);
        // Scraps 1, 3 and 5 are blue and none is red, which is why the Blue chip shows below and
        // the Red one doesn't.
        item.color = i % 2 ? std::optional(JunkColor::Blue) : std::nullopt;
        // The origin carries a control character, U+0007, which must not reach the text of the
        // device menu.
        item.origin = i == 2 ? std::optional(u"Phone\u0007 with a very long name that goes on and on"_s) : std::nullopt;
        m_store->add(item);
    }
    open();
    ASSERT_EQ(currentBoard(), m_view->masonry());
    for (const JunkItem &item : m_store->items()) {
        JunkCard *card = m_view->masonry()->card(item.id);
        ASSERT_NE(card, nullptr);
        QTRY_VERIFY(card->isVisible());
        // A card can exist and be visible before it is laid out; the height shows that it has been
        // given room for its content.
        QTRY_VERIFY(card->height() > 20);
    }
    EXPECT_TRUE(m_view->deviceMenuButton()->isVisible());
    EXPECT_FALSE(m_view->deviceMenuButton()->text().contains(u'\u0007'));
    EXPECT_TRUE(m_view->colorChip(JunkColor::Blue)->isVisible());
    EXPECT_FALSE(m_view->colorChip(JunkColor::Red)->isVisible());
    WidgetChecks::saveScreenImage(u"junk-window-board"_s, m_view->frameGeometry());

    // Taken from the view's own list, so index 1 is the second scrap as filtered and ordered
    // there, and not as stored.
    const QList<JunkItem> shown = m_view->state()->visibleItems();
    m_view->state()->openLightbox(shown.at(1));
    QTRY_VERIFY(m_view->lightbox() && m_view->lightbox()->isVisible());
    EXPECT_EQ(m_view->lightbox()->current()->id, shown.at(1).id);
    EXPECT_TRUE(WidgetChecks::shownOnScreen(*m_view, *m_view->lightbox()->panel(), kWaitMs));
    WidgetChecks::saveScreenImage(u"junk-window-lightbox"_s, m_view->frameGeometry());

    // The header's New note floats the editor over everything.
    QTest::mouseClick(m_view->newNoteButton(), Qt::LeftButton);
    QTRY_VERIFY(m_view->floatingEditor() && m_view->floatingEditor()->isVisible());
    EXPECT_TRUE(WidgetChecks::shownOnScreen(*m_view, *m_view->floatingEditor()->content(), kWaitMs));
    WidgetChecks::saveScreenImage(u"junk-window-new-note"_s, m_view->frameGeometry());
    m_view->state()->setComposing(false);
    QTRY_VERIFY(!m_view->floatingEditor());
}

// The board as the X server shows it, opened over another window: its chips and cards, every
// line of the wrapped captions, the image editor's card over the grid, a 1-bit picture's
// thumbnail, and a scrap added while the board is at its item limit.
class JunkBoardOnScreenTest : public JunkWindowViewTest
{
protected:
    // The settings are removed here and not at the end of a test, so a failed ASSERT can't carry
    // the item limit over to the next one. The base resets the view again, which does nothing by
    // then.
    void TearDown() override
    {
        m_view.reset();
        m_behind.reset();
        UserDefaults::shared().remove(u"JunkMaxItems"_s);
        JunkWindowViewTest::TearDown();
    }

    // The board as its own window, lying wholly over a plain window that was there first.
    void openOverAnother(bool hasEmbedder = false)
    {
        // The backdrop has to be there before the board, so that the board opens over a window
        // already on screen.
        m_behind = WidgetChecks::backdropWindow(kWaitMs);
        ASSERT_NE(m_behind, nullptr);
        QString why;
        m_view = std::make_unique<JunkWindowView>(true, services(hasEmbedder));
        m_view->setGeometry(120, 25, 1025, 750);
        m_view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_view.get()));
        // Each poll may write a new reason into `why`; if the time runs out, the last one is
        // printed with the failure.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return RootWindowPixels::shownPaintedOverAnother(quint32(m_view->winId()), &why); }, kWaitMs))
            << why.toStdString();
    }

    // The screen's image of `widget`, once the server shows the board as it paints now.
    QImage onScreen(const QWidget &widget)
    {
        EXPECT_TRUE(WidgetChecks::shownOnScreen(*m_view, widget, kWaitMs));
        const QImage root = RootWindowPixels::capture();
        // The crop comes from the capture of the whole screen and not from the widget's own
        // rendering, so whatever covers the widget is in it too.
        return root.copy(QRect(widget.mapToGlobal(QPoint(0, 0)), widget.size()));
    }

    QString writePicture(const QString &name, const QImage &image) const
    {
        QByteArray png;
        QBuffer buffer(&png);
        EXPECT_TRUE(buffer.open(QIODevice::WriteOnly) && image.save(&buffer, "PNG"));
        return writeFile(name, png);
    }

    std::unique_ptr<QWidget> m_behind;
};

TEST_F(JunkBoardOnScreenTest, TheBoardWithScrapsShowsItsChipsAndCards)
{
    for (int i = 0; i < 8; ++i) {
        JunkItem item = textScrap(
            u"Scrap %1 — notes from the morning meeting about the harbour move"_s.arg(i), 90 * i, JunkTTL::d1, i == 0);
        // Scraps 0, 3 and 6 are orange, enough for the Orange chip to show.
        item.color = i % 3 == 0 ? std::optional(JunkColor::Orange) : std::nullopt;
        m_store->add(item);
    }
    ASSERT_TRUE(addImageScrap(Picture::filled(240, 160, 0xff309060), u"Harbour map"_s));
    openOverAnother();
    ASSERT_EQ(m_view->board()->currentWidget(), m_view->masonry());
    for (JunkFilter filter : allJunkFilters()) {
        const QToolButton *chip = m_view->categoryChip(filter);
        EXPECT_TRUE(QTest::qWaitFor([&] { return WidgetChecks::atFullSize(*chip); }, kWaitMs))
            << chip->text().toStdString();
    }
    EXPECT_TRUE(m_view->colorChip(JunkColor::Orange)->isVisible());
    for (const JunkItem &item : m_store->items()) {
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                // The card is looked up afresh at each poll, since the grid may not have made it
                // yet.
                JunkCard *card = m_view->masonry()->card(item.id);
                return card && card->isVisible() && card->height() > 20;
            },
            kWaitMs))
            << item.plainText.toStdString();
    }
    const QImage shown = onScreen(*m_view);
    ASSERT_FALSE(shown.isNull());
    WidgetChecks::saveImage(shown, u"junk-board-scraps"_s);
    // Painted: the window's own colours, not black, across the band and the grid.
    EXPECT_LT(RootWindowPixels::brightness(shown, shown.rect()).blackShare, 0.2);
}

TEST_F(JunkBoardOnScreenTest, TheEmptyStatesShowEveryLineOfTheirCaptions)
{
    // The view is told that an embedder is at hand; the advice to turn on Smart find, checked
    // further down, depends on that.
    openOverAnother(true);
    ASSERT_EQ(m_view->board()->currentWidget(), m_view->emptyBoard());
    QLabel *wrapped = nullptr;
    for (QLabel *label : m_view->emptyBoard()->findChildren<QLabel *>()) {
        if (label->text().startsWith(u"Copy anything"_s))
            wrapped = label;
    }
    ASSERT_NE(wrapped, nullptr);
    std::string lines;
    EXPECT_LE(wrapped->width(), 360);
    EXPECT_TRUE(QTest::qWaitFor([&] { return WidgetChecks::showsEveryLine(*wrapped, &lines); }, kWaitMs)) << lines;
    QImage shown = onScreen(*m_view);
    ASSERT_FALSE(shown.isNull());
    WidgetChecks::saveImage(shown, u"junk-board-empty"_s);

    // A search that finds nothing, with Smart find off and an embedding at hand.
    UserDefaults::shared().setValue(u"JunkSmartSearch"_s, false);
    // One scrap that doesn't match is needed: with an empty store the empty board would stay up
    // whatever is typed.
    m_store->add(textScrap(u"hello world"_s));
    m_view->searchField()->setFocus();
    QTest::keyClicks(m_view->searchField(), u"quarterly spreadsheet from the accounting team"_s);
    ASSERT_EQ(m_view->board()->currentWidget(), m_view->filteredEmptyState());
    EXPECT_TRUE(m_view->emptyMessage()->text().endsWith(u" or turn on Smart find."_s))
        << m_view->emptyMessage()->text().toStdString();
    EXPECT_LE(m_view->emptyMessage()->width(), 340);
    EXPECT_TRUE(QTest::qWaitFor([&] { return WidgetChecks::showsEveryLine(*m_view->emptyMessage(), &lines); }, kWaitMs))
        << lines;
    shown = onScreen(*m_view);
    WidgetChecks::saveImage(shown, u"junk-board-no-match"_s);
    UserDefaults::shared().remove(u"JunkSmartSearch"_s);
}

TEST_F(JunkBoardOnScreenTest, TheImageEditorPaintsItsCardOverTheGrid)
{
    // Twelve scraps fill the grid behind the editor, so that anything showing through its card
    // would be seen in the strip measured below.
    for (int i = 0; i < 12; ++i)
        m_store->add(textScrap(u"Scrap %1: a few words to fill the card up"_s.arg(i), 60 * i));
    const std::optional<JunkItem> image = addImageScrap(Picture::filled(300, 200, 0xffffffff));
    ASSERT_TRUE(image);
    openOverAnother();
    ASSERT_EQ(m_view->board()->currentWidget(), m_view->masonry());
    m_view->state()->editScrap(*image, false);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return m_view->floatingEditor() && m_view->floatingEditor()->isVisible(); }, kWaitMs));
    auto *editor = qobject_cast<JunkImageEditorView *>(m_view->floatingEditor()->content());
    ASSERT_NE(editor, nullptr);
    QAbstractButton *crop = nullptr;
    for (QAbstractButton *button : editor->findChildren<QAbstractButton *>()) {
        if (button->text() == u"Crop"_s)
            crop = button;
    }
    ASSERT_NE(crop, nullptr);
    const QImage shown = onScreen(*editor);
    ASSERT_FALSE(shown.isNull());
    WidgetChecks::saveImage(shown, u"junk-image-editor"_s);
    // Between the tool row's Crop button and the card's right edge only the card itself lies:
    // the window's colour there, not the dimmed grid.
    const QColor window = editor->palette().color(QPalette::Window);
    const QRect button(crop->mapTo(editor, QPoint(0, 0)), crop->size());
    // The strip starts 40 pixels right of the button, ends 30 short of the editor's right side and
    // loses 2 pixels at top and bottom. In an editor 600 wide with the button's right edge at 200,
    // it starts at 240 and is 330 wide.
    const QRect strip(
        button.right() + 40, button.top() + 2, editor->width() - 30 - (button.right() + 40), button.height() - 4);
    ASSERT_GT(strip.width(), 100);
    const Greys greys = greysOf(shown, strip);
    EXPECT_NEAR(greys.mean, qGray(window.rgb()), 3) << "the card's controls lie on what is behind it";
    // The mean alone could match by chance over a mix of light and dark; a deviation this small
    // means one flat colour.
    EXPECT_LT(greys.deviation, 2);
    m_view->state()->imageEditorClosed(false);
}

TEST_F(JunkBoardOnScreenTest, AOneBitPicturesThumbnailKeepsItsGreys)
{
    // Half a fine checker pattern, half a black block on white, in one bit a pixel.
    QImage mono(800, 600, QImage::Format_Mono);
    mono.setColorCount(2);
    // In this format a pixel is an index into the colour table: 0 is white and 1 is black, so
    // fill(0) makes the page white.
    mono.setColor(0, qRgb(255, 255, 255));
    mono.setColor(1, qRgb(0, 0, 0));
    mono.fill(0);
    for (int y = 0; y < 600; ++y) {
        for (int x = 0; x < 400; ++x)
            mono.setPixel(x, y, (x + y) % 2);
        // The test on y sits in the loop's condition, so rows outside 100 to 499 draw nothing. The
        // block covers x 500 to 699.
        for (int x = 500; x < 700 && y >= 100 && y < 500; ++x)
            mono.setPixel(x, y, 1);
    }
    const QString path = writePicture(u"scan.png"_s, mono);
    // If the file had been saved at a greater depth, the rest would pass without ever handling a
    // 1-bit picture.
    ASSERT_EQ(QImage(path).depth(), 1) << "the file holds one bit a pixel";
    openOverAnother();
    m_view->addImageFiles({ path });
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_store->items().size() == 1; }, kWaitMs));
    const JunkItem item = settled().first();

    // The stored thumbnail: the checker reads as an even mid grey, the block as black.
    const QImage thumb(mediaPath(item.thumbFile));
    ASSERT_EQ(thumb.width(), 320);
    // From 800 to 320 pixels is a factor of 0.4: the checker ends at x 160, and the block spans x
    // 200 to 280 and y 40 to 200. Both sample areas keep clear of those edges, where scaling
    // blends the neighbours.
    const Greys checker = greysOf(thumb, QRect(20, 20, 120, 200));
    EXPECT_NEAR(checker.mean, 128, 30);
    // A dithered checker also averages about 128, but its pixels are black or white and deviate by
    // nearly 127. Only a true blend of neighbours stays under 20.
    EXPECT_LT(checker.deviation, 20) << "the checker came out dithered";
    EXPECT_LT(greysOf(thumb, QRect(210, 50, 60, 140)).mean, 10);

    // And the card on screen.
    QWidget *picture = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            JunkCard *card = m_view->masonry()->card(item.id);
            picture = card ? card->findChild<QWidget *>(u"picture"_s) : nullptr;
            return picture && picture->isVisible();
        },
        kWaitMs));
    const QImage shown = onScreen(*picture);
    WidgetChecks::saveImage(shown, u"junk-board-one-bit"_s);
    // In fractions, as the card's size isn't fixed: from 1/16 to 6/16 of the width, within the
    // checker's left half, and from 1/8 to 7/8 of the height.
    const QRect left(shown.width() / 16, shown.height() / 8, shown.width() * 5 / 16, shown.height() * 3 / 4);
    const Greys shownChecker = greysOf(shown, left);
    EXPECT_NEAR(shownChecker.mean, 128, 30);
    EXPECT_LT(shownChecker.deviation, 20) << "the card shows the checker dithered";
}

TEST_F(JunkBoardOnScreenTest, AScrapAddedAtTheItemLimitIsFound)
{
    // "invoice" occurs only in this recognised text, not in the picture's caption or the old
    // scraps, so a match proves that the words read from the picture are searched.
    m_recognised = u"harbour invoice"_s;
    UserDefaults::shared().setValue(u"JunkMaxItems"_s, 50);
    for (int i = 0; i < 50; ++i)
        m_store->add(textScrap(u"old scrap %1"_s.arg(i), 600 + i));
    ASSERT_EQ(m_store->items().size(), 50);
    openOverAnother();
    // The engine finishes with the old scraps first, so the picture is added when nothing else is
    // waiting.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_engine->pending() == 0; }, kWaitMs));

    // A new picture takes the oldest scrap's place: the count stays at the limit.
    const std::optional<JunkItem> added = addImageScrap(Picture::filled(200, 120, 0xff808080), u"Screenshot"_s);
    ASSERT_TRUE(added);
    // One scrap in and one out leaves 50, so a view that watched only the number of items wouldn't
    // notice the new picture.
    ASSERT_EQ(m_store->items().size(), 50);
    m_view->searchField()->setFocus();
    QTest::keyClicks(m_view->searchField(), u"invoice"_s);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            JunkCard *card = m_view->masonry()->card(added->id);
            return m_view->board()->currentWidget() == m_view->masonry() && card && card->isVisible();
        },
        kWaitMs))
        << "the picture's text is not searched until the window opens again";
    EXPECT_EQ(m_view->state()->visibleItems().size(), 1);
}

} // namespace
