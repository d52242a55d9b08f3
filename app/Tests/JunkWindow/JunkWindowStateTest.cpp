// The Zozi Zore window's rules on a real store and search engine: which scraps show under the
// filters and the search, the device and colour lists, the lightbox after deletes, the editor
// return rules, the store's requests, expiry on appear, Smart find's looks and Return's gates,
// and the empty state's message and buttons.
#include <QFutureInterface>
#include <QSignalSpy>
#include <QTest>

#include "../Junk/JunkStoreFixture.h"
#include "Assistant/FoundationModelsProvider.h"
#include "Junk/JunkSearchEngine.h"
#include "JunkWindow/JunkWindowState.h"
#include "Platform/UserDefaults.h"

using namespace Qt::StringLiterals;

namespace
{

class JunkWindowStateTest : public JunkStoreFixture
{
protected:
    void SetUp() override
    {
        m_store = makeStore();
        JunkSearchEngine::Options options;
        options.sidecarPath = m_home.file(u"junk-search-index.json"_s);
        options.mediaDir = mediaDir();
        // An empty embedder leaves the engine with keyword matching only, and the recogniser below
        // returns no text, so results depend on nothing but the scraps' own text.
        options.embedder = JunkSearchEngine::Embedder();
        options.recognize = [](const QString &, int) { return QString(); };
        m_engine = std::make_unique<JunkSearchEngine>(std::move(options));
        m_defaults = std::make_unique<UserDefaults>(m_home.file(u"defaults.json"_s));
    }

    // Pass false for a state that must leave the store's preview and compose requests alone.
    // Several states can be built over the same store within one test.
    std::unique_ptr<JunkWindowState> makeState(bool handles = true)
    {
        JunkWindowState::Services services;
        services.store = m_store.get();
        services.engine = m_engine.get();
        services.defaults = m_defaults.get();
        services.clock = m_clock.clock();
        // Readiness is asked on each use, not fixed when the state is built. Each request is
        // recorded, and the answer is a future that has already finished, so no real model takes
        // part.
        services.model = { [this] { return m_modelReady; },
            [this](const QString &request) {
                m_asked.append(request);
                return QtFuture::makeReadyFuture(m_reply);
            } };
        // This tells only the state that an embedder exists; the engine in this fixture never has
        // one. The two can therefore disagree, which one test relies on.
        services.hasEmbedder = [this] { return m_hasEmbedder; };
        return std::make_unique<JunkWindowState>(handles, std::move(services));
    }

    // The age is in seconds before the fixture's current time. The returned item has the same id
    // as the one in the store, so tests can use it to look the scrap up.
    JunkItem add(const QString &text, qint64 age = 0)
    {
        JunkItem item = textScrap(text, age);
        m_store->add(item);
        return item;
    }
    // Five scraps, shown "e" … "a".
    QList<JunkItem> five()
    {
        // The ages run from 5 for "a" down to 1 for "e". No two are equal, so the order never
        // rests on a tie.
        for (int i = 0; i < 5; ++i)
            add(QString(QChar(u'a' + i)), 5 - i);
        return m_store->items();
    }
    static QStringList texts(const QList<JunkItem> &items)
    {
        return textsOf(items);
    }

    std::unique_ptr<JunkStore> m_store;
    std::unique_ptr<JunkSearchEngine> m_engine;
    std::unique_ptr<UserDefaults> m_defaults;
    bool m_modelReady = false;
    bool m_hasEmbedder = false;
    QStringList m_asked;
    // Without a value the model gives no answer; a test sets this before submitting a search to
    // have the filters filled in.
    std::optional<JunkFilterReply> m_reply;
};

TEST_F(JunkWindowStateTest, SearchWithoutEmbedderIsByKeywordsAndCountsIgnoreIt)
{
    add(u"Invoice for March"_s, 30);
    add(u"https://example.com/invoice"_s, 20);
    JunkItem pinned = textScrap(u"grocery list"_s, 10);
    pinned.pinned = true;
    m_store->add(pinned);
    auto state = makeState();
    // Smart find is switched on by default, but being on is not the same as being active: without
    // an embedder it has nothing to work with.
    ASSERT_TRUE(state->smartSearch());
    EXPECT_FALSE(state->smartActive());

    // Spaces around the query and its letter case do not matter. Both hits come newest first: the
    // link aged 20 seconds stands before the note aged 30.
    state->setQuery(u"  INVOICE "_s);
    EXPECT_EQ(texts(state->visibleItems()), (QStringList { u"https://example.com/invoice"_s, u"Invoice for March"_s }));
    // The chips count the whole board, whatever the search.
    EXPECT_EQ(state->categoryCount(JunkFilter::All), 3);
    // The pinned list is also a text scrap, so the categories overlap and their counts need not
    // add up to the total.
    EXPECT_EQ(state->categoryCount(JunkFilter::Pinned), 1);
    EXPECT_EQ(state->categoryCount(JunkFilter::Links), 1);
    EXPECT_EQ(state->categoryCount(JunkFilter::Text), 2);

    // An embedder the engine cannot use leaves the keyword hits alone.
    m_hasEmbedder = true;
    EXPECT_TRUE(state->smartActive());
    EXPECT_EQ(state->visibleItems().size(), 2);

    // A query of blanks alone filters nothing, so all three scraps are back.
    state->setQuery(u"   "_s);
    EXPECT_EQ(state->visibleItems().size(), 3);
    // A query of any length, line breaks and quotes included, is searched as typed.
    state->setQuery(QString(5000, u'x') + u"\n\"'"_s);
    EXPECT_TRUE(state->visibleItems().isEmpty());
}

TEST_F(JunkWindowStateTest, DevicesSortAndTheirFilterDropsLocalScraps)
{
    // Covers a repeated name, two names that differ only in case, and an empty origin. The list
    // drops the repeat and the empty one but keeps "A" and "a" apart.
    const QStringList origins { u"b"_s, u"A"_s, u"a"_s, u"b"_s, QString() };
    for (int i = 0; i < origins.size(); ++i) {
        JunkItem item = textScrap(u"remote %1"_s.arg(i), 50 - i);
        item.origin = origins.at(i);
        m_store->add(item);
    }
    JunkItem local = add(u"local"_s);
    auto state = makeState();
    EXPECT_EQ(state->presentDevices(), (QStringList { u"A"_s, u"a"_s, u"b"_s }));

    state->chooseDevice(u"b"_s);
    // Only exact "b" origins remain, newest first: remote 3 is 47 seconds old and remote 0 is 50.
    // The local scrap and the one with an empty origin both drop out.
    EXPECT_EQ(texts(state->visibleItems()), (QStringList { u"remote 3"_s, u"remote 0"_s }));
    // Choosing the device that is already chosen clears the filter, which brings back all six
    // scraps.
    state->chooseDevice(u"b"_s);
    EXPECT_EQ(state->deviceFilter(), std::nullopt);
    EXPECT_EQ(state->visibleItems().size(), 6);

    // The device's last scrap leaves: its menu goes and takes the filter with it.
    state->chooseDevice(u"A"_s);
    // "A" has a single scrap, so removing it empties that device. A filter left on a name no
    // longer in the menu would hide everything with no entry to undo it.
    const QUuid fromA = state->visibleItems().at(0).id;
    m_store->remove(fromA);
    EXPECT_EQ(state->deviceFilter(), std::nullopt);
    EXPECT_EQ(state->visibleItems().size(), 5);
    Q_UNUSED(local);
}

TEST_F(JunkWindowStateTest, ColoursInCaseOrderAndTheirChipToggles)
{
    // Blue is added before red and twice, so the expected order of red then blue can come neither
    // from the order of adding nor from the number of scraps.
    for (JunkColor color : { JunkColor::Blue, JunkColor::Red, JunkColor::Blue }) {
        JunkItem item = textScrap(rawValueOf(color));
        item.color = color;
        m_store->add(item);
    }
    add(u"plain"_s);
    auto state = makeState();
    EXPECT_EQ(state->presentColors(), (QList<JunkColor> { JunkColor::Red, JunkColor::Blue }));
    EXPECT_EQ(state->colorCount(JunkColor::Blue), 2);
    state->toggleColorFilter(JunkColor::Blue);
    EXPECT_EQ(state->visibleItems().size(), 2);
    state->toggleColorFilter(JunkColor::Blue);
    EXPECT_EQ(state->colorFilter(), std::nullopt);
}

TEST_F(JunkWindowStateTest, LightboxMovesAfterDeletes)
{
    // shownAt is the place of the open scrap before the delete, and expectedAt the place in the
    // shortened list that must be open afterwards; no value means that the lightbox is closed.
    struct Row {
        const char *name;
        int count;
        int shownAt;
        std::optional<int> expectedAt;
    };
    const Row rows[] = {
        { "the middle one: the next takes its place", 5, 2, 2 },
        { "the last one: the new last", 5, 4, 3 },
        { "the only one: the lightbox closes", 1, 0, std::nullopt },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The store is shared by all rows, so it is emptied first; leftovers would shift the
        // places that the row counts on.
        m_store->removeAll();
        for (int i = 0; i < row.count; ++i)
            add(QString::number(i), row.count - i);
        auto state = makeState();
        const QList<JunkItem> before = state->visibleItems();
        state->openLightbox(before.at(row.shownAt));
        state->deleteFromLightbox(before.at(row.shownAt));
        const QList<JunkItem> after = state->visibleItems();
        // With five scraps, deleting place 2 leaves place 2 open, which is the former place 3.
        // Deleting place 4 leaves only places 0 to 3, so the last one, 3, is taken.
        if (row.expectedAt)
            EXPECT_EQ(state->lightboxID(), after.at(*row.expectedAt).id);
        else
            EXPECT_EQ(state->lightboxID(), std::nullopt);
    }
}

TEST_F(JunkWindowStateTest, LightboxIndexOutsideTheListChangesNothing)
{
    const QList<JunkItem> items = five();
    auto state = makeState();
    state->openLightbox(items.at(1));
    EXPECT_EQ(state->lightboxIndex(), 1);
    // Five scraps have the places 0 to 4, so 5 is the first one past the end. Such an index is
    // ignored rather than moved to the nearest valid place, and the open scrap stays.
    for (int index : { -1, 5, 99 }) {
        state->setLightboxIndex(index);
        EXPECT_EQ(state->lightboxID(), items.at(1).id) << index;
    }
    state->setLightboxIndex(4);
    EXPECT_EQ(state->lightboxID(), items.at(4).id);
    // Hidden by the search, the id stays and the lightbox comes back with it.
    state->setQuery(u"zzz"_s);
    // The id and the position are separate: the id remembers what was opened, and the position
    // exists only while that scrap is in the visible list.
    EXPECT_EQ(state->lightboxPosition(), std::nullopt);
    EXPECT_EQ(state->lightboxID(), items.at(4).id);
    state->setQuery({});
    EXPECT_EQ(state->lightboxPosition(), 4);
}

TEST_F(JunkWindowStateTest, EditorsReturnToTheLightboxOnlyUnsaved)
{
    struct Row {
        const char *name;
        bool fromLightbox;
        bool image;
        bool saved;
        bool reopens;
    };
    const Row rows[] = {
        { "note from the lightbox, cancelled", true, false, false, true },
        { "note from the lightbox, saved", true, false, true, false },
        { "image from the lightbox, cancelled", true, true, false, true },
        { "image from the lightbox, saved", true, true, true, false },
        { "note from the grid, cancelled", false, false, false, false },
    };
    const QList<JunkItem> items = five();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        auto state = makeState();
        // A local copy: changing its kind below does not touch the store, where the scrap is still
        // text. The editor is chosen from the item that is passed in.
        JunkItem item = items.at(2);
        if (row.image)
            item.kind = JunkKind::Image;
        if (row.fromLightbox)
            state->openLightbox(item);
        state->editScrap(item, row.fromLightbox);
        // The lightbox closes while an editor is open, whether or not the scrap came from it; the
        // way back is held in a separate id.
        EXPECT_EQ(state->lightboxID(), std::nullopt);
        EXPECT_EQ(state->editor(), row.image ? JunkWindowState::Editor::Image : JunkWindowState::Editor::Note);
        if (row.image)
            state->imageEditorClosed(row.saved);
        else
            state->noteEditorClosed(row.saved);
        EXPECT_EQ(state->editor(), JunkWindowState::Editor::None);
        // Only an unsaved edit that began in the lightbox opens it again. Saving, or starting from
        // the grid, leaves it closed.
        EXPECT_EQ(state->lightboxID(), row.reopens ? std::optional(item.id) : std::nullopt);
        // The remembered id must be cleared on every path, even when it was not used, or a later
        // edit could open the wrong scrap.
        EXPECT_EQ(state->reopenLightboxID(), std::nullopt);
    }
}

TEST_F(JunkWindowStateTest, ComposingShowsOverEditing)
{
    const QList<JunkItem> items = five();
    auto state = makeState();
    state->editScrap(items.at(0), false);
    // Composing does not replace the edit but covers it: the note being edited stays set and is
    // the current editor again once composing ends.
    state->setComposing(true);
    EXPECT_EQ(state->editor(), JunkWindowState::Editor::Compose);
    state->setComposing(false);
    EXPECT_EQ(state->editor(), JunkWindowState::Editor::Note);
}

TEST_F(JunkWindowStateTest, PreviewRequestKeepsTheColourFilter)
{
    JunkItem red = textScrap(u"red"_s, 10);
    red.color = JunkColor::Red;
    JunkItem blue = textScrap(u"blue"_s, 5);
    blue.color = JunkColor::Blue;
    m_store->add(red);
    m_store->add(blue);
    auto state = makeState();
    state->setColorFilter(JunkColor::Red);
    // Every filter is set so as to hide the blue scrap or narrow the board, so that the request
    // below has something to reset.
    state->setQuery(u"red"_s);
    state->setFilter(JunkFilter::Text);
    state->setDateFilter(JunkDateFilter::Earlier);

    // The state acts on the request as soon as the store changes, with no call to windowAppeared,
    // and clears it so that it is handled once.
    m_store->setPreviewRequestID(blue.id);
    EXPECT_EQ(m_store->previewRequestID(), std::nullopt);
    EXPECT_EQ(state->query(), QString());
    EXPECT_EQ(state->filter(), JunkFilter::All);
    EXPECT_EQ(state->dateFilter(), JunkDateFilter::Any);
    EXPECT_EQ(state->colorFilter(), JunkColor::Red);
    // The colour filter stays on red, so the requested blue scrap is open by id but has no
    // position. Removing the filter puts it at place 0, as blue is 5 seconds old and red 10.
    EXPECT_EQ(state->lightboxID(), blue.id);
    EXPECT_EQ(state->lightboxPosition(), std::nullopt);
    state->setColorFilter(std::nullopt);
    EXPECT_EQ(state->lightboxPosition(), 0);
}

TEST_F(JunkWindowStateTest, RequestsWaitOutsideTheDedicatedWindow)
{
    const QList<JunkItem> items = five();
    auto tab = makeState(false);
    const QUuid compose = QUuid::createUuid();
    m_store->setPreviewRequestID(items.at(3).id);
    m_store->setComposeRequestID(compose);
    // A state built with false must neither act on the requests nor clear them, or the dedicated
    // window would find nothing to handle.
    tab->windowAppeared();
    EXPECT_EQ(m_store->previewRequestID(), items.at(3).id);
    EXPECT_EQ(m_store->composeRequestID(), compose);
    EXPECT_EQ(tab->lightboxID(), std::nullopt);
    EXPECT_FALSE(tab->isComposing());

    auto window = makeState(true);
    // Requests made before this state existed are still picked up when its window appears. Both
    // are handled in one go: the lightbox id is set and composing starts.
    window->windowAppeared();
    EXPECT_EQ(m_store->previewRequestID(), std::nullopt);
    EXPECT_EQ(m_store->composeRequestID(), std::nullopt);
    EXPECT_EQ(window->lightboxID(), items.at(3).id);
    EXPECT_TRUE(window->isComposing());
}

TEST_F(JunkWindowStateTest, ExpiredScrapsGoOnAppearPinnedToo)
{
    // An hour old with a lifetime of five minutes, and pinned: the pin does not protect it from
    // expiry.
    JunkItem expired = textScrap(u"old"_s, 3600, JunkTTL::m5, true);
    m_store->add(expired);
    add(u"fresh"_s);
    auto state = makeState();
    // Building a state removes nothing; the expired scrap is still counted until the window
    // appears.
    ASSERT_EQ(state->itemCount(), 2);
    state->windowAppeared();
    EXPECT_EQ(texts(m_store->items()), QStringList { u"fresh"_s });

    // The clock's tick moves now and purges too.
    m_store->add(textScrap(u"short"_s, 0, JunkTTL::m5));
    // The lifetime is 300 seconds, so 301 is just past it. Moving the fixture's clock does nothing
    // by itself; the tick makes the state read the time again and purge.
    m_clock.now = m_clock.now.addSecs(301);
    state->clockTick();
    EXPECT_EQ(state->now(), m_clock.now);
    EXPECT_EQ(texts(m_store->items()), QStringList { u"fresh"_s });
}

TEST_F(JunkWindowStateTest, AnIndexPassRedrawsAsItStartsAndEndsNotAtEveryScrap)
{
    for (int i = 0; i < 20; ++i)
        add(u"scrap %1"_s.arg(i), i);
    auto state = makeState();
    // The spy is attached after the scraps are added and before the window appears, so it counts
    // only the signals of the indexing pass.
    QSignalSpy changed(state.get(), &JunkWindowState::changed);
    state->windowAppeared();
    // The pass must still be running when windowAppeared returns, or the single signal counted
    // next could not be told apart from the one at its end.
    ASSERT_TRUE(m_engine->indexing());
    EXPECT_EQ(changed.size(), 1) << "the pass's start";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_engine->indexing(); }, 30000));
    EXPECT_EQ(m_engine->pending(), 0);
    // Twenty scraps still make two signals, one at the start and one at the end. A signal for each
    // scrap would redraw the board for every one of them.
    EXPECT_EQ(changed.size(), 2) << "each of the twenty steps redrew the board";
}

TEST_F(JunkWindowStateTest, SmartFindLooks)
{
    struct Row {
        bool smart;
        bool embedder;
        bool model;
        JunkWindowState::SmartFindStyle style;
        const char *symbol;
        const char *subtitle;
        const char *placeholder;
    };
    using S = JunkWindowState::SmartFindStyle;
    // The symbol depends only on the model, even with the switch off. The subtitle and placeholder
    // need both the switch and an embedder: with the switch on but no embedder, the first row
    // reads the same as off.
    const Row rows[] = {
        { true, false, false, S::Secondary, "sparkles", "Off · exact match", "Search scraps…" },
        { true, true, false, S::Accent, "sparkles", "On-device search", "Search — by words, or what an image shows…" },
        { true, true, true, S::Gradient, "apple.intelligence", "Powered by Apple Intelligence",
            "Search — by words, or what an image shows…" },
        { false, true, true, S::Secondary, "apple.intelligence", "Off · exact match", "Search scraps…" },
        { false, true, false, S::Secondary, "sparkles", "Off · exact match", "Search scraps…" },
    };
    auto state = makeState();
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.subtitle) + (row.smart ? " on" : " off"));
        // The state offers a toggle and no setter here, so it is flipped only when it differs from
        // the row. One state serves every row, which also shows that the looks follow the flags
        // without a rebuild.
        if (state->smartSearch() != row.smart)
            state->toggleSmartFind();
        m_hasEmbedder = row.embedder;
        m_modelReady = row.model;
        EXPECT_EQ(state->smartFindStyle(), row.style);
        EXPECT_EQ(state->smartFindSymbol(), QString::fromUtf8(row.symbol));
        EXPECT_EQ(state->smartFindSubtitle(), QString::fromUtf8(row.subtitle));
        EXPECT_EQ(state->searchPlaceholder(), QString::fromUtf8(row.placeholder));
    }
    // The switch is remembered.
    EXPECT_EQ(m_defaults->value(u"JunkSmartSearch"_s).toBool(), false);
}

TEST_F(JunkWindowStateTest, ReturnAsksTheModelOnlyPastEveryGate)
{
    struct Row {
        const char *query;
        bool smart;
        bool model;
        bool asks;
    };
    // A single word never reaches the model, however long: "receipts" is refused, while "a b" with
    // three characters passes. The last two rows fail on one gate each, first the switch and then
    // the model.
    const Row rows[] = {
        { "ab", true, true, false },
        { "receipts", true, true, false },
        { "a b", true, true, true },
        { "  my photos today  ", true, true, true },
        { "my photos today", false, true, false },
        { "my photos today", true, false, false },
    };
    five();
    auto state = makeState();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.query);
        m_asked.clear();
        if (state->smartSearch() != row.smart)
            state->toggleSmartFind();
        m_modelReady = row.model;
        state->setQuery(QString::fromUtf8(row.query));
        EXPECT_EQ(state->submitSearch(), row.asks);
        // One turn of the event loop lets anything queued by the submit run before the recorded
        // requests are compared. The model gets the query without its outer spaces.
        QTest::qWait(0);
        EXPECT_EQ(m_asked, row.asks ? QStringList { QString::fromUtf8(row.query).trimmed() } : QStringList());
    }

    // An answer sets the filters and the terms.
    m_modelReady = true;
    // The last row left Smart find on, so turning the model on is enough to pass the gates. The
    // three values are the category, the day and the terms that remain to be searched for.
    m_reply = JunkFilterReply { u"media"_s, u"yesterday"_s, u"beach"_s };
    state->setQuery(u"photos of the beach yesterday"_s);
    ASSERT_TRUE(state->submitSearch());
    // The answer is applied through the event loop and not inside submitSearch, so the test waits
    // for the query to shrink to "beach" before it reads the filters.
    ASSERT_TRUE(QTest::qWaitFor([&] { return state->query() == u"beach"_s; }, 5000));
    EXPECT_EQ(state->filter(), JunkFilter::Media);
    EXPECT_EQ(state->dateFilter(), JunkDateFilter::Yesterday);
    // No model here: Return leaves the live search as it is.
    m_modelReady = false;
    // Several words with Smart find on, so only the missing model stops this one. The refusal
    // leaves the typed text untouched.
    state->setQuery(u"photos of the beach"_s);
    EXPECT_FALSE(state->submitSearch());
    EXPECT_EQ(state->query(), u"photos of the beach"_s);
}

TEST_F(JunkWindowStateTest, EmptyStateMessageAndButtons)
{
    using A = JunkWindowState::EmptyAction;
    struct Row {
        const char *name;
        JunkFilter filter;
        const char *query;
        std::optional<JunkColor> colour;
        bool smart;
        bool embedder;
        const char *message;
        QList<A> actions;
    };
    // The buttons always come in the same order: search, category, colour. A chosen category
    // decides the advice in the message even when a search or colour is set as well, and turning
    // on Smart find is suggested only when it is off and an embedder exists.
    const Row rows[] = {
        { "pinned, no search", JunkFilter::Pinned, "", {}, true, false, "Nothing in pinned. Try a different category.",
            { A::ShowAll } },
        { "links and a search", JunkFilter::Links, "zz", {}, true, false,
            "Nothing in links matches “zz”. Try a different category.", { A::ClearSearch, A::ShowAll } },
        { "all, Smart find off with an embedder", JunkFilter::All, "zz", {}, false, true,
            "Nothing matches “zz”. Try fewer words or turn on Smart find.", { A::ClearSearch } },
        { "all, Smart find on", JunkFilter::All, "zz", {}, true, true, "Nothing matches “zz”. Try fewer words.",
            { A::ClearSearch } },
        { "all, no embedder", JunkFilter::All, "zz", {}, false, false, "Nothing matches “zz”. Try fewer words.",
            { A::ClearSearch } },
        { "blanks count as a search", JunkFilter::All, "  ", JunkColor::Gray, true, false,
            "Nothing matches “  ”. Try fewer words.", { A::ClearSearch, A::AllColours } },
        { "all three", JunkFilter::Rich, "zz", JunkColor::Red, true, false,
            "Nothing in rich matches “zz”. Try a different category.", { A::ClearSearch, A::ShowAll, A::AllColours } },
        { "a colour alone", JunkFilter::All, "", JunkColor::Red, true, false,
            "Nothing matches these filters. Try another day or colour.", { A::AllColours } },
    };
    // One unpinned text scrap with no colour, which every row must hide. In the row with blanks
    // the colour does the hiding, as blanks filter nothing, yet the message and the buttons still
    // treat them as a search.
    add(u"plain"_s);
    auto state = makeState();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        if (state->smartSearch() != row.smart)
            state->toggleSmartFind();
        m_hasEmbedder = row.embedder;
        state->setFilter(row.filter);
        state->setQuery(QString::fromUtf8(row.query));
        state->setColorFilter(row.colour);
        EXPECT_TRUE(state->visibleItems().isEmpty());
        EXPECT_EQ(state->emptyStateMessage(), QString::fromUtf8(row.message));
        EXPECT_EQ(state->emptyStateActions(), row.actions);
    }
    // Each button resets only its own filter.
    state->setFilter(JunkFilter::Rich);
    state->setQuery(u"zz"_s);
    // The red colour from the last row is still set here, so three filters are active and three
    // actions are needed before the scrap shows again.
    state->runEmptyAction(A::ShowAll);
    EXPECT_EQ(state->filter(), JunkFilter::All);
    EXPECT_EQ(state->query(), u"zz"_s);
    state->runEmptyAction(A::ClearSearch);
    state->runEmptyAction(A::AllColours);
    EXPECT_EQ(state->visibleItems().size(), 1);

    // The date filter that nothing else resets has its own button.
    state->setDateFilter(JunkDateFilter::Earlier);
    // The scrap was added at the fixture's current time, so it belongs to today and Earlier hides
    // it. With nothing else set, this is the only button.
    EXPECT_EQ(state->emptyStateActions(), QList<A> { A::AnyTime });
    state->runEmptyAction(A::AnyTime);
    EXPECT_EQ(state->visibleItems().size(), 1);
}

} // namespace
