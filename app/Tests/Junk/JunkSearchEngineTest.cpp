/*
 * Checks which scraps a search finds, from the category and day filters through the engine's
 * background index to filters taken from a model's reply. The engine cases share one cycle:
 * reindex gets the full list of scraps, finishPass waits for the pass and the worker, and then the
 * matches, recognised texts, vectors and pending count are read. All engines of one case use the
 * same index file and media folder in a temporary directory, so a second engine stands for a
 * restart. They also share one counter of recogniser calls, which shows whether a picture was read
 * again.
 */
#include "Junk/JunkSearchEngine.h"

#include <map>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "Assistant/FoundationModelsProvider.h"
#include "Platform/SentenceEmbedder.h"
#include "Platform/TextRecognizer.h"
#include "RenderedScreenshot.h"
#include "Support/FileChecks.h"
#include "Support/ScopedEnvironment.h"

using namespace Qt::StringLiterals;

namespace
{

// Vectors chosen by the case, for exact similarities; texts it has no vector for have none.
class TableEmbedder final : public SentenceEmbedder
{
public:
    // Fill this before the engine is made and leave it alone afterwards: lookups may come from the
    // engine's worker, and there is no lock.
    std::map<QString, std::vector<double>> vectors;
    std::optional<std::vector<double>> vector(const QString &text) const override
    {
        const auto found = vectors.find(text);
        if (found == vectors.end())
            return std::nullopt;
        return found->second;
    }
    float relatedCut() const override
    {
        // A match has to lie above this value. In the case below 0.33 is found and 0.32 is not.
        return 0.32F;
    }
    KnowledgeCuts knowledgeCuts() const override
    {
        return {};
    }
};

// The fixed creation time makes day checks repeatable: cases pass the same time as "now", so a
// scrap counts as made today. The default source, Manual, is what the Notes filter looks for.
JunkItem scrap(const QString &text, JunkKind kind = JunkKind::Text, JunkSource source = JunkSource::Manual)
{
    JunkItem item;
    // The index is keyed by id, so two scraps with equal text are still separate entries. A case
    // that wants to change a scrap must copy the old id.
    item.id = QUuid::createUuid();
    item.kind = kind;
    item.plainText = text;
    item.source = source;
    item.createdAt = QDateTime(QDate(2025, 3, 1), QTime(12, 0), Qt::UTC);
    item.expiresAt = item.createdAt.addDays(1);
    return item;
}

QStringList textsOf(const QList<JunkItem> &items)
{
    QStringList texts;
    for (const JunkItem &item : items)
        texts.append(item.plainText);
    return texts;
}

// Gives each case its own directory. The index file does not exist at first, so the first engine
// starts with nothing.
class JunkSearchEngineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        QDir(m_dir.path()).mkpath(u"junk-media"_s);
    }

    QString sidecar() const
    {
        return m_dir.filePath(u"junk-search-index.json"_s);
    }
    QString media(const QString &name) const
    {
        return m_dir.filePath(u"junk-media/"_s + name);
    }

    // An engine on the real recogniser, counting the pictures it reads.
    std::unique_ptr<JunkSearchEngine> makeEngine(std::optional<JunkSearchEngine::Embedder> embedder = nullptr)
    {
        JunkSearchEngine::Options options;
        options.sidecarPath = sidecar();
        options.mediaDir = m_dir.filePath(u"junk-media"_s);
        // The default argument is an optional that holds a null embedder, not an empty optional.
        // It asks for an engine without one, and embedder() then returns null.
        options.embedder = std::move(embedder);
        // The recogniser sits in a shared holder because the options, and the lambda in them, must
        // be copyable, which a captured unique pointer would prevent. It is created at the first
        // real read and then kept.
        auto engine = std::make_shared<std::unique_ptr<TextRecognizer>>();
        // A copy of the shared pointer, so the counter lives as long as the engine's lambda and
        // the lambda needs no pointer to the fixture.
        auto reads = m_reads;
        options.recognize = [engine, reads](const QString &path, int maxChars) {
            // Counted before the path is looked at, so a call with an empty path is a read too.
            // The count of five for the unreadable pictures rests on this.
            reads->fetch_add(1);
            if (path.isEmpty())
                return QString();
            if (!*engine)
                *engine = TextRecognizer::create();
            return JunkSearchEngine::firstGraphemes((*engine)->recognizeFile(path), maxChars);
        };
        return std::make_unique<JunkSearchEngine>(std::move(options));
    }

    // Waits in two stages. A pass advances through the main loop, so events must be served until
    // indexing ends; after that the worker may still be busy, for example with the index file. A
    // failed ASSERT here leaves this helper but not the calling case.
    static void finishPass(JunkSearchEngine &engine)
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !engine.indexing(); }, 60000));
        ASSERT_TRUE(engine.waitForWorker(10000));
    }

    // The scrap has no text of its own, so a keyword can find it only through what was recognised
    // in the rendered picture.
    JunkItem pictureScrap(const QString &thumb, const QStringList &lines)
    {
        JunkItem item = scrap(QString(), JunkKind::Image, JunkSource::Clipboard);
        item.thumbFile = thumb;
        EXPECT_TRUE(renderScreenshot(media(thumb), lines));
        return item;
    }

    QByteArray sidecarBytes() const
    {
        return FileChecks::contentOf(sidecar());
    }

    QTemporaryDir m_dir;
    // Atomic, so that it can be raised on one thread and read on another. Several engines in one
    // case add to the same number.
    std::shared_ptr<std::atomic<int>> m_reads = std::make_shared<std::atomic<int>>(0);
};

} // namespace

// Source and kind are judged separately, so most scraps match one filter of each sort. A hotkey
// scrap counts as Clipboard, a web address as Links and not Text, and a pinned scrap keeps its
// other categories.
TEST(JunkFilterTest, CategoryRows)
{
    JunkItem hotkey = scrap(u"hello"_s, JunkKind::Text, JunkSource::Hotkey);
    JunkItem manual = scrap(u"note"_s);
    JunkItem pairedFile = scrap(QString(), JunkKind::FileRef, JunkSource::Ruzoda);
    pairedFile.fileRefName = u"report.pdf"_s;
    JunkItem link = scrap(u"https://example.org/page"_s, JunkKind::Text, JunkSource::Clipboard);
    JunkItem rich = scrap(u"bold"_s, JunkKind::RichText, JunkSource::Clipboard);
    JunkItem picture = scrap(QString(), JunkKind::Image, JunkSource::Clipboard);
    JunkItem pinned = scrap(u"keep"_s, JunkKind::Text, JunkSource::Clipboard);
    pinned.pinned = true;
    // Names the filters that must match. The loop below tries every filter, so one that matches
    // without being listed fails too.
    struct Row {
        const JunkItem *item;
        QList<JunkFilter> matching;
    };
    using F = JunkFilter;
    const Row rows[] = {
        { &hotkey, { F::All, F::Clipboard, F::Text } },
        { &manual, { F::All, F::Notes, F::Text } },
        { &pairedFile, { F::All, F::Files } },
        { &link, { F::All, F::Clipboard, F::Links } },
        { &rich, { F::All, F::Clipboard, F::Rich } },
        { &picture, { F::All, F::Clipboard, F::Media } },
        { &pinned, { F::All, F::Pinned, F::Clipboard, F::Text } },
    };
    for (const Row &row : rows) {
        for (const JunkFilter filter : allJunkFilters()) {
            EXPECT_EQ(junkFilterMatches(filter, *row.item), row.matching.contains(filter))
                << row.item->plainText.toStdString() << " " << rawValueOf(filter).toStdString();
        }
    }
    // Raw values are compared with their exact case unless the caller asks otherwise.
    EXPECT_EQ(junkFilterFromRawValue(u"Links"_s), std::nullopt);
    EXPECT_EQ(junkFilterFromRawValue(u"Links"_s, Qt::CaseInsensitive), JunkFilter::Links);
    EXPECT_EQ(labelOf(JunkDateFilter::TwoDays), u"2 days ago"_s);
}

// The distance counts midnights in the local zone, not spans of 24 hours. In the first row two
// minutes give 1, in the second almost a whole day gives 0. A creation time in the future gives a
// negative distance, here -3, and still counts as Today.
TEST(JunkFilterTest, DayDistanceCountsLocalCalendarDays)
{
    struct Row {
        const char *zone;
        QString created;
        QString now;
        qint64 distance;
        JunkDateFilter filter;
    };
    const Row rows[] = {
        { "UTC", u"2025-03-01T23:59:00Z"_s, u"2025-03-02T00:01:00Z"_s, 1, JunkDateFilter::Yesterday },
        { "UTC", u"2025-03-02T00:00:30Z"_s, u"2025-03-02T23:59:00Z"_s, 0, JunkDateFilter::Today },
        { "UTC", u"2025-03-05T10:00:00Z"_s, u"2025-03-02T10:00:00Z"_s, -3, JunkDateFilter::Today },
        { "UTC", u"2025-02-28T10:00:00Z"_s, u"2025-03-02T10:00:00Z"_s, 2, JunkDateFilter::TwoDays },
        { "UTC", u"2025-02-27T10:00:00Z"_s, u"2025-03-02T10:00:00Z"_s, 3, JunkDateFilter::ThreeDays },
        { "UTC", u"2025-02-20T10:00:00Z"_s, u"2025-03-02T10:00:00Z"_s, 10, JunkDateFilter::Earlier },
        // 23:59 and 00:01 UTC are the same evening in New York.
        { "America/New_York", u"2025-03-01T23:59:00Z"_s, u"2025-03-02T00:01:00Z"_s, 0, JunkDateFilter::Today },
        // 22:30 and 23:30 UTC straddle midnight in Berlin.
        { "Europe/Berlin", u"2025-03-01T22:30:00Z"_s, u"2025-03-01T23:30:00Z"_s, 1, JunkDateFilter::Yesterday },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.zone + (u" "_s + row.created).toStdString());
        ScopedEnvironment environment;
        // Set before any distance is worked out, since the same two instants can fall on one day
        // or on two, depending on the zone.
        environment.set("TZ", QString::fromLatin1(row.zone));
        JunkItem item = scrap(u"x"_s);
        item.createdAt = QDateTime::fromString(row.created, Qt::ISODate);
        const QDateTime now = QDateTime::fromString(row.now, Qt::ISODate);
        EXPECT_EQ(junkDayDistance(item.createdAt, now), row.distance);
        // Exactly two filters may match each row: Any and the one the row names.
        for (const JunkDateFilter filter : allJunkDateFilters()) {
            EXPECT_EQ(junkDateFilterMatches(filter, item, now), filter == JunkDateFilter::Any || filter == row.filter)
                << rawValueOf(filter).toStdString();
        }
    }
}

// The query is trimmed and then searched as one piece of text. Case is ignored, but accents and
// inner spaces count.
TEST_F(JunkSearchEngineTest, KeywordsFoldOnlyLetterCase)
{
    auto engine = makeEngine();
    const QList<JunkItem> items { scrap(u"Grocery LIST"_s), scrap(u"café order"_s), scrap(u"grocery  list"_s),
        scrap(u"Note"_s, JunkKind::Text, JunkSource::Clipboard) };
    const QDateTime now = items[0].createdAt;
    struct Row {
        QString query;
        QStringList found;
    };
    // "grocery list" misses the scrap with two spaces, and "cafe" misses "café". A query of white
    // space alone filters nothing, so every scrap is returned.
    const Row rows[] = {
        { u"grocery list"_s, { u"Grocery LIST"_s } },
        { u"GROCERY"_s, { u"Grocery LIST"_s, u"grocery  list"_s } },
        { u"  \n café \t"_s, { u"café order"_s } },
        { u"cafe"_s, {} },
        { u" \n\t "_s, textsOf(items) },
    };
    for (const Row &row : rows)
        EXPECT_EQ(textsOf(engine->matches(items, JunkFilter::All, JunkDateFilter::Any, row.query, false, now)), row.found)
            << row.query.toStdString();
    // A blank query still leaves the category filter at work: "Note" came from the clipboard and
    // drops out.
    EXPECT_EQ(textsOf(engine->matches(items, JunkFilter::Notes, JunkDateFilter::Any, u" "_s, false, now)),
        (QStringList { u"Grocery LIST"_s, u"café order"_s, u"grocery  list"_s }));
}

// Pieces are joined by a space, and an empty piece can leave its separator behind. The first
// expected text starts with a space because the scrap has no text of its own.
TEST_F(JunkSearchEngineTest, SearchTextJoinsThePiecesInOrder)
{
    auto engine = makeEngine();
    JunkItem file = scrap(QString(), JunkKind::FileRef);
    file.fileRefName = u"a.txt"_s;
    file.fileRefPath = u"/tmp/a.txt"_s;
    EXPECT_EQ(engine->searchText(file), u" a.txt /tmp/a.txt"_s);
    JunkItem group = scrap(u"two"_s, JunkKind::FileGroup);
    group.fileRefName = QString();
    // For the second file the name comes before the path, giving "2 /x/2". The double space after
    // "two" is part of the expected text.
    group.files = QList<JunkFile> { { u"/x/1"_s, QString() }, { u"/x/2"_s, u"2"_s } };
    EXPECT_EQ(engine->searchText(group), u"two  /x/1 2 /x/2"_s);
}

TEST_F(JunkSearchEngineTest, MeaningMatchesFollowKeywordHitsAboveTheCut)
{
    auto embedder = std::make_shared<TableEmbedder>();
    // The query's vector is (1, 0); each scrap's cosine with it is its first component.
    embedder->vectors = {
        { u"car"_s, { 1, 0 } },
        { u"car park"_s, { 0.2, 0.9797958971 } },
        { u"exactly at the cut"_s, { 0.32, 0.9474175425 } },
        { u"just above"_s, { 0.33, 0.9439809320 } },
        { u"close"_s, { 0.9, 0.4358898944 } },
        { u"also close"_s, { 0.9, 0.4358898944 } },
        { u"other length"_s, { 1, 0, 0 } },
        { u"zero"_s, { 0, 0 } },
    };
    auto engine = makeEngine(embedder);
    // "just above" comes first in the list but last in the result, so the order must come from the
    // similarity. "close" and "also close" are equal at 0.9 and keep their order in the list.
    const QList<JunkItem> items { scrap(u"just above"_s), scrap(u"car park"_s), scrap(u"exactly at the cut"_s),
        scrap(u"close"_s), scrap(u"other length"_s), scrap(u"zero"_s), scrap(u"also close"_s), scrap(u"no vector"_s) };
    // Scraps get their vectors in this pass; before it a search by meaning could compare the query
    // with nothing.
    engine->reindex(items);
    finishPass(*engine);
    const QDateTime now = items[0].createdAt;
    // "car park" leads as a keyword hit although its similarity, 0.2, is below the cut. Vectors of
    // another length or of length zero match nothing. The table knows only "car", so the query
    // must be folded to lower case before its vector is looked up.
    EXPECT_EQ(textsOf(engine->matches(items, JunkFilter::All, JunkDateFilter::Any, u"Car"_s, true, now)),
        (QStringList { u"car park"_s, u"close"_s, u"also close"_s, u"just above"_s }));
    EXPECT_EQ(textsOf(engine->matches(items, JunkFilter::All, JunkDateFilter::Any, u"car"_s, false, now)),
        (QStringList { u"car park"_s }));
    // A query the embedder cannot place gives the keyword hits only.
    EXPECT_EQ(textsOf(engine->matches(items, JunkFilter::All, JunkDateFilter::Any, u"park"_s, true, now)),
        (QStringList { u"car park"_s }));
}

// The system's embedder reads its data only once a search asks by meaning or a scrap is to be
// embedded, on the worker, not when the engine is made: the search is offered at once, gives
// the keyword hits until the data is read, and the meaning matches after.
TEST_F(JunkSearchEngineTest, TheEmbeddersDataIsReadAtTheFirstSearchByMeaningOrScrapToEmbed)
{
    // Fails early, with the reason, on a machine without the word data.
    ASSERT_NE(SentenceEmbedder::onDemand(SentenceEmbedder::systemWordNetFolder()), nullptr)
        << "Debian's wordnet-base data is needed";
    const QList<JunkItem> items { scrap(u"automobile repair invoice"_s), scrap(u"pick up bread"_s),
        scrap(u"car wash coupon"_s) };
    const QDateTime now = items[0].createdAt;
    struct Case {
        const char *name;
        // What first needs the data: a search by meaning, or a pass over new scraps.
        bool bySearch;
    };
    for (const Case c : { Case { "a search by meaning", true }, Case { "scraps to embed", false } }) {
        SCOPED_TRACE(c.name);
        // A new embedder for each case, because one that has read its data could not show the
        // first read again.
        const auto fresh = SentenceEmbedder::onDemand(SentenceEmbedder::systemWordNetFolder());
        auto engine = makeEngine(fresh);
        EXPECT_NE(engine->embedder(), nullptr);
        // An empty list gives the worker nothing to embed, so neither this pass nor the keyword
        // search below may load the data.
        engine->reindex({});
        ASSERT_TRUE(engine->waitForWorker(10000));
        // Delivers whatever the worker may have posted to the main thread, so that a late load
        // would show in the check below.
        QCoreApplication::processEvents();
        EXPECT_EQ(engine->matches(items, JunkFilter::All, JunkDateFilter::Any, u"car"_s, false, now).size(), 1);
        EXPECT_FALSE(fresh->loaded());

        // Has to listen before the search or the pass that starts the loading, or the signal could
        // be missed.
        QSignalSpy ready(engine.get(), &JunkSearchEngine::embedderReady);
        if (c.bySearch) {
            // This search starts the read but does not wait for it, so it returns the keyword hit
            // alone.
            EXPECT_EQ(textsOf(engine->matches(items, JunkFilter::All, JunkDateFilter::Any, u"car"_s, true, now)),
                (QStringList { u"car wash coupon"_s }));
        } else {
            engine->reindex(items);
            EXPECT_EQ(engine->pending(), 3);
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return !ready.isEmpty(); }, 120000));
        EXPECT_TRUE(fresh->loaded());
        EXPECT_NE(engine->embedder(), nullptr);
        // In the search case no scraps have been handed over yet, so this call brings the first
        // ones to embed.
        engine->reindex(items);
        ASSERT_TRUE(QTest::qWaitFor([&] { return engine->vectors().size() == 3; }, 60000));
        EXPECT_EQ(engine->pending(), 0);
        const QStringList found =
            textsOf(engine->matches(items, JunkFilter::All, JunkDateFilter::Any, u"car"_s, true, now));
        // value(0) gives an empty text for an empty list, so a failed search is reported instead
        // of crashing.
        EXPECT_EQ(found.value(0), u"car wash coupon"_s);
        // This text does not contain "car", so only the meaning can have found it.
        EXPECT_TRUE(found.contains(u"automobile repair invoice"_s)) << found.join(u", "_s).toStdString();
        EXPECT_FALSE(found.contains(u"pick up bread"_s));
    }
}

// Without vectors there is nothing to mark a text scrap as done, so a second pass over the same
// list counts both scraps again.
TEST_F(JunkSearchEngineTest, WithoutAnEmbedderEveryPassWalksAllScrapsAndSearchIsByKeyword)
{
    auto engine = makeEngine(nullptr);
    EXPECT_EQ(engine->embedder(), nullptr);
    const QList<JunkItem> items { scrap(u"car"_s), scrap(u"automobile"_s) };
    QList<int> counts;
    QObject::connect(engine.get(), &JunkSearchEngine::pendingChanged, [&] { counts.append(engine->pending()); });
    engine->reindex(items);
    finishPass(*engine);
    engine->reindex(items);
    finishPass(*engine);
    // The first step of a pass runs at once, the rest one main-loop turn apart.
    EXPECT_EQ(counts, (QList<int> { 2, 1, 0, 2, 1, 0 }));
    EXPECT_TRUE(engine->vectors().isEmpty());
    // A search by meaning is asked for here, yet with no embedder it gives the keyword hits
    // without an error.
    EXPECT_EQ(textsOf(engine->matches(items, JunkFilter::All, JunkDateFilter::Any, u"automobile"_s, true,
                  items[0].createdAt)),
        (QStringList { u"automobile"_s }));
}

// Follows one picture through a first read, a restart, a changed thumbnail and its removal, with
// the read counter going 1, 1, 2.
TEST_F(JunkSearchEngineTest, PicturesAreReadOnceAndTheIndexFollowsTheStore)
{
    const JunkItem receipt = pictureScrap(u"receipt-thumb.png"_s, { u"CORNER BAKERY"_s, u"Sourdough loaf 4.50"_s });
    const JunkItem note = scrap(u"pick up bread"_s);
    const auto embedder = SentenceEmbedder::shared();
    ASSERT_NE(embedder, nullptr);
    // Read before, as in a session that has searched: the pass starts at once.
    ASSERT_TRUE(embedder->load());
    {
        auto engine = makeEngine(embedder);
        QSignalSpy ticks(engine.get(), &JunkSearchEngine::indexTickChanged);
        engine->reindex({ receipt, note });
        EXPECT_TRUE(engine->indexing());
        EXPECT_EQ(engine->pending(), 2);
        finishPass(*engine);
        EXPECT_EQ(engine->vectors().size(), 2);
        // One tick for the whole pass, not one for each scrap.
        EXPECT_EQ(ticks.size(), 1);
        EXPECT_EQ(engine->pending(), 0);
        // Only the picture goes to the recogniser; the note already has its text.
        EXPECT_EQ(m_reads->load(), 1);
        EXPECT_TRUE(engine->enriched().value(receipt.id).contains(u"Sourdough"_s))
            << engine->enriched().value(receipt.id).toStdString();
        EXPECT_EQ(textsOf(engine->matches({ receipt, note }, JunkFilter::All, JunkDateFilter::Any, u"sourdough"_s,
                      false, note.createdAt))
                      .size(),
            1);
        // Recognised text can be private, so only the owner may read or write the file.
        EXPECT_EQ(FileChecks::modeOf(sidecar()), 0600);
    }
    {
        // After a restart the text comes from the file; nothing is read again.
        auto engine = makeEngine(embedder);
        // The new engine has loaded the saved text, so the picture counts as known and the counter
        // stays at 1.
        engine->reindex({ receipt, note });
        finishPass(*engine);
        EXPECT_EQ(m_reads->load(), 1);
        EXPECT_TRUE(engine->enriched().value(receipt.id).contains(u"BAKERY"_s));

        // A new thumbnail name is read again.
        JunkItem edited = pictureScrap(u"receipt-thumb-2.png"_s, { u"HARBOUR FISH MARKET"_s });
        // Same scrap, other thumbnail name. The saved text belongs to the id together with that
        // name, so the old text no longer holds.
        edited.id = receipt.id;
        engine->reindex({ edited, note });
        finishPass(*engine);
        EXPECT_EQ(m_reads->load(), 2);
        EXPECT_TRUE(engine->enriched().value(receipt.id).contains(u"HARBOUR"_s));

        // A removed scrap leaves memory and, with nothing pending, the file at once.
        engine->reindex({ note });
        EXPECT_EQ(engine->pending(), 0);
        // The file is written on the worker, so wait for it before reading the bytes.
        ASSERT_TRUE(engine->waitForWorker(10000));
        EXPECT_TRUE(engine->enriched().isEmpty());
        EXPECT_EQ(sidecarBytes(), "[]");
        EXPECT_FALSE(engine->vectors().contains(receipt.id));
    }
}

// Five pictures that yield no text, each for its own reason. All get an empty entry, which stops a
// second read in this run but not after a restart.
TEST_F(JunkSearchEngineTest, UnreadablePicturesGetEmptyTextReadOncePerRun)
{
    QFile broken(media(u"broken.png"_s));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    // A PNG signature followed by plain text: it begins like a picture but cannot be decoded.
    broken.write("\x89PNG\r\n\x1a\n not really");
    broken.close();
    JunkItem bad = scrap(QString(), JunkKind::Image);
    bad.thumbFile = u"broken.png"_s;
    JunkItem missing = scrap(QString(), JunkKind::Image);
    missing.thumbFile = u"gone.png"_s;
    JunkItem blank = pictureScrap(u"blank.png"_s, {});
    JunkItem nameless = scrap(u"no thumbnail"_s, JunkKind::Image);
    // A picture outside the media folder is never read, whatever the store file names.
    ASSERT_TRUE(renderScreenshot(m_dir.filePath(u"outside.png"_s), { u"SECRET OUTSIDE"_s }));
    JunkItem escaping = scrap(QString(), JunkKind::Image);
    escaping.thumbFile = u"../outside.png"_s;
    escaping.mediaFile = m_dir.filePath(u"outside.png"_s);
    const QList<JunkItem> items { bad, missing, blank, nameless, escaping };
    {
        auto engine = makeEngine();
        engine->reindex(items);
        finishPass(*engine);
        // The scrap without a thumbnail and the one pointing outside the folder are counted as
        // well, because the counter goes up before the path is checked.
        EXPECT_EQ(m_reads->load(), 5);
        for (const JunkItem &item : items)
            EXPECT_EQ(engine->enriched().value(item.id, u"absent"_s), QString());
        // The empty entries count as done within the run, so the counter must stay at five.
        engine->reindex(items);
        finishPass(*engine);
        EXPECT_EQ(m_reads->load(), 5);
    }
    // Empty rows are in the file but skipped at the next start, so all are read again.
    EXPECT_TRUE(sidecarBytes().contains("\"t\":\"\""));
    // The first engine is gone by now, so this one knows nothing but the file. Its five new reads
    // bring the counter to ten.
    auto engine = makeEngine();
    EXPECT_TRUE(engine->enriched().isEmpty());
    engine->reindex(items);
    finishPass(*engine);
    EXPECT_EQ(m_reads->load(), 10);
}

// The file is taken whole or not at all: one malformed row discards the good ones too. The order
// of keys and the letter case of the id do not matter.
TEST_F(JunkSearchEngineTest, BadIndexFilesStartEmpty)
{
    const QUuid id = QUuid::createUuid();
    const QByteArray idText = JunkItem::idText(id).toUtf8();
    struct Row {
        const char *name;
        QByteArray content;
        bool loaded;
    };
    const Row rows[] = {
        { "good", "[{\"id\":\"" + idText + "\",\"v\":\"a.png\",\"t\":\"hello\"}]", true },
        { "keys in any order, lower-case id", "[{\"t\":\"hello\",\"id\":\"" + idText.toLower() + "\",\"v\":\"a.png\"}]",
            true },
        { "a row without v voids the file",
            "[{\"id\":\"" + idText + "\",\"v\":\"a.png\",\"t\":\"hello\"},{\"id\":\"" + idText + "\",\"t\":\"x\"}]",
            false },
        { "garbage", "\xff\xfe{{{not json", false },
        { "an object", "{\"id\":\"" + idText + "\"}", false },
        { "a bad id", "[{\"id\":\"nope\",\"v\":\"\",\"t\":\"x\"}]", false },
        { "a number for t", "[{\"id\":\"" + idText + "\",\"v\":\"\",\"t\":5}]", false },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QFile file(sidecar());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(row.content);
        file.close();
        // The file is read when the engine is made, so no pass is needed before looking at the
        // result.
        auto engine = makeEngine();
        EXPECT_EQ(engine->enriched().value(id), row.loaded ? u"hello"_s : QString());
    }
    QFile::remove(sidecar());
    // A folder in the file's place cannot be opened as a file. The engine must still start, with
    // an empty index.
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(u"junk-search-index.json"_s));
    EXPECT_TRUE(makeEngine()->enriched().isEmpty());
}

// Counts characters as a reader sees them, so a cut never splits an accent from its letter or a
// flag in half.
TEST_F(JunkSearchEngineTest, RecognisedTextIsCappedInGraphemes)
{
    // A letter and a combining accent: two code units but one grapheme. The 2500 repeats are 5000
    // units long, and the cut at 2000 graphemes keeps 4000 units.
    const QString accented = u"e\u0301"_s;
    EXPECT_EQ(JunkSearchEngine::firstGraphemes(accented.repeated(2500), 2000), accented.repeated(2000));
    EXPECT_EQ(JunkSearchEngine::firstGraphemes(u"short"_s, 2000), u"short"_s);
    // Two regional indicators make one flag of four code units. Keeping 2 of 3 flags leaves eight
    // units.
    const QString flag = u"\U0001F1EB\U0001F1F7"_s;
    EXPECT_EQ(JunkSearchEngine::firstGraphemes(flag.repeated(3), 2), flag.repeated(2));

    JunkSearchEngine::Options options;
    options.sidecarPath = sidecar();
    options.mediaDir = m_dir.filePath(u"junk-media"_s);
    options.embedder = nullptr;
    // Ignores the picture and offers 5000 graphemes cut to maxChars, so the stored length shows
    // which limit the engine passed.
    options.recognize = [accented](const QString &, int maxChars) {
        return JunkSearchEngine::firstGraphemes(accented.repeated(5000), maxChars);
    };
    JunkSearchEngine engine(options);
    JunkItem item = pictureScrap(u"long.png"_s, { u"x"_s });
    engine.reindex({ item });
    finishPass(engine);
    EXPECT_EQ(engine.enriched().value(item.id), accented.repeated(JunkSearchEngine::kMaxOCRChars));
}

// A reindex during a pass changes what is kept and counted, but the running pass goes on with the
// queue it started with.
TEST_F(JunkSearchEngineTest, ADuringPassReindexDropsAndRecountsButStartsNothing)
{
    const JunkItem first = pictureScrap(u"one.png"_s, { u"FIRST PICTURE"_s });
    const JunkItem second = pictureScrap(u"two.png"_s, { u"SECOND PICTURE"_s });
    const JunkItem added = scrap(u"added later"_s);
    auto engine = makeEngine();
    engine->reindex({ first, second });
    ASSERT_TRUE(engine->indexing());
    // The second picture is dropped and a text added. One picture unread and one new text give a
    // count of 2.
    engine->reindex({ first, added });
    EXPECT_EQ(engine->pending(), 2);
    finishPass(*engine);
    EXPECT_EQ(engine->pending(), 0);
    // The running pass kept its own queue; the scrap added meanwhile waits for the next one.
    EXPECT_EQ(engine->enriched().size(), 2);
    engine->reindex({ first, added });
    // The first picture has been read, so only the added scrap is left to do.
    EXPECT_EQ(engine->pending(), 1);
    finishPass(*engine);
    EXPECT_EQ(engine->pending(), 0);
    // The old pass had stored the second picture's text although the scrap was already gone. A
    // later reindex without that scrap removes it.
    engine->reindex({ first, added });
    EXPECT_FALSE(engine->enriched().contains(second.id));
}

// Unknown categories and days become "not set", and the words are trimmed. If no filter is left
// and the words are empty or merely repeat the request, there is no result at all.
TEST(JunkSmartFilterTest, ModelRepliesBecomeFilters)
{
    struct Row {
        const char *name;
        bool usable;
        std::optional<JunkFilterReply> reply;
        std::optional<JunkSmartFind> expected;
    };
    const QString request = u"Links from today about my invoice"_s;
    // "all" and "any" count as answers, so the third row keeps its words although they equal the
    // request. In the fourth, "nonsense" gives no category, "TWODAYS" is accepted in capitals and
    // " receipts \n" is trimmed.
    const Row rows[] = {
        { "model not usable", false, JunkFilterReply { u"links"_s, u"today"_s, u"invoice"_s }, std::nullopt },
        { "request failed", true, std::nullopt, std::nullopt },
        { "all and any are filters", true, JunkFilterReply { u"all"_s, u"any"_s, request },
            JunkSmartFind { JunkFilter::All, JunkDateFilter::Any, request } },
        { "case-insensitive days", true, JunkFilterReply { u"nonsense"_s, u"TWODAYS"_s, u" receipts \n"_s },
            JunkSmartFind { std::nullopt, JunkDateFilter::TwoDays, u"receipts"_s } },
        { "threeDays", true, JunkFilterReply { u"Media"_s, u"threedays"_s, QString() },
            JunkSmartFind { JunkFilter::Media, JunkDateFilter::ThreeDays, QString() } },
        { "nothing learnt: words repeat the request", true,
            JunkFilterReply { u"misc"_s, u"someday"_s, request.toUpper() }, std::nullopt },
        { "nothing learnt: no words", true, JunkFilterReply { u"misc"_s, u"someday"_s, u"  "_s }, std::nullopt },
        { "new words alone", true, JunkFilterReply { u"misc"_s, u"someday"_s, u"invoice"_s },
            JunkSmartFind { std::nullopt, std::nullopt, u"invoice"_s } },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QStringList asked;
        // The first function says whether the model can be used, the second sends the request.
        // Both refer to locals of this loop, so the wait below must end before the iteration does.
        JunkSearchEngine::SmartFilterModel model {
            [&] { return row.usable; },
            [&](const QString &text) {
                asked.append(text);
                return QtFuture::makeReadyFuture(row.reply);
            },
        };
        auto future = JunkSearchEngine::smartFilter(request, model);
        // The reply is read on the main thread: the events are served until it is.
        ASSERT_TRUE(QTest::qWaitFor([&] { return future.isFinished(); }, 20000));
        EXPECT_EQ(future.result(), row.expected);
        // An unusable model must not be asked, and a usable one is asked exactly once, with the
        // request unchanged.
        EXPECT_EQ(asked, row.usable ? QStringList { request } : QStringList());
    }
    // Here the on-device model is never available.
    auto future = JunkSearchEngine::smartFilter(request);
    ASSERT_TRUE(QTest::qWaitFor([&] { return future.isFinished(); }, 20000));
    EXPECT_EQ(future.result(), std::nullopt);
}
