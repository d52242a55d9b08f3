/*
 * Checks the text vectors that SentenceEmbedder builds from the system's WordNet files, which
 * therefore have to be installed. The tests on good data share one embedder read at once, and
 * build another where they need a second load or one that has read nothing yet. Damage is done
 * only to copies in temporary folders. A missing vector can mean either a text with nothing to
 * embed or data that failed to load, so the damage test also looks at load() and the log.
 */
#include "Platform/SentenceEmbedder.h"

#include <cmath>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "Platform/SystemLog.h"

using namespace Qt::StringLiterals;

namespace
{

// Divides by both lengths, so the inputs need not be normalised. The vector b must be at least as
// long as a, and a vector of zeros gives NaN, which would fail either comparison with the cut.
double cosine(const std::vector<double> &a, const std::vector<double> &b)
{
    double dot = 0, na = 0, nb = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        dot += a[i] * b[i];
        na += a[i] * a[i];
        nb += b[i] * b[i];
    }
    return dot / (std::sqrt(na) * std::sqrt(nb));
}

std::shared_ptr<const SentenceEmbedder> systemEmbedder()
{
    // Initialised at the first call and kept for the rest of the run, so the files are read once
    // for all callers. A null result is kept as well, which is why callers check it before use.
    static const auto embedder = SentenceEmbedder::fromWordNet(SentenceEmbedder::systemWordNetFolder());
    return embedder;
}

// A copy of the system's WordNet files that a case may damage.
QString copyOfWordNet(const QTemporaryDir &into)
{
    const QDir source(SentenceEmbedder::systemWordNetFolder());
    // The check is EXPECT because ASSERT returns without a value and would not compile in a
    // function that returns a string. The folder lasts only as long as the caller's QTemporaryDir.
    for (const QString &name : source.entryList(QDir::Files))
        EXPECT_TRUE(QFile::copy(source.filePath(name), into.filePath(name))) << name.toStdString();
    return into.path();
}

} // namespace

// The pairs the related cut is chosen from: a change of the embedder that moves any pair to
// the wrong side of the cut fails here.
TEST(SentenceEmbedderTest, CalibrationPairsFallOnTheirSideOfTheCut)
{
    const auto embedder = systemEmbedder();
    ASSERT_NE(embedder, nullptr);
    struct Pair {
        QString query;
        QString text;
        bool related;
    };
    const Pair pairs[] = {
        { u"automobile"_s, u"car"_s, true },
        { u"automobile"_s, u"Pick up the car from the garage on Friday"_s, true },
        { u"vehicle"_s, u"truck"_s, true },
        { u"dog"_s, u"my puppy needs a walk"_s, true },
        { u"invoice"_s, u"bill for the plumbing work"_s, true },
        { u"physician"_s, u"appointment with the doctor"_s, true },
        { u"film"_s, u"the movie starts at eight"_s, true },
        { u"purchase"_s, u"buy milk and eggs"_s, true },
        { u"automobile"_s, u"banana bread recipe"_s, false },
        { u"dog"_s, u"quarterly tax return"_s, false },
        { u"invoice"_s, u"sunset over the mountains"_s, false },
        { u"physician"_s, u"password reset link"_s, false },
        { u"film"_s, u"chicken soup with noodles"_s, false },
        { u"meeting"_s, u"blue guitar strings"_s, false },
    };
    // Related pairs must lie strictly above the cut, so a similarity exactly equal to it counts as
    // unrelated.
    for (const Pair &pair : pairs) {
        SCOPED_TRACE((pair.query + u" / "_s + pair.text).toStdString());
        const auto query = embedder->vector(pair.query);
        const auto text = embedder->vector(pair.text);
        ASSERT_TRUE(query && text);
        ASSERT_EQ(query->size(), 512U);
        const double similarity = cosine(*query, *text);
        if (pair.related)
            EXPECT_GT(similarity, embedder->relatedCut());
        else
            EXPECT_LE(similarity, embedder->relatedCut());
    }
}

TEST(SentenceEmbedderTest, VectorsAreNormalisedAndTheSameOnEveryLoad)
{
    const auto first = systemEmbedder();
    const auto second = SentenceEmbedder::fromWordNet(SentenceEmbedder::systemWordNetFolder());
    ASSERT_TRUE(first && second);
    for (const QString &text : { u"Receipt: 2 coffees, 1 croissant"_s, u"Ünïcödé wörds and ça"_s, u"x"_s }) {
        const auto a = first->vector(text);
        const auto b = second->vector(text);
        ASSERT_TRUE(a && b) << text.toStdString();
        // Exact equality, with no tolerance: two loads must add up the same numbers in the same
        // order, or the last bits would differ.
        EXPECT_EQ(*a, *b);
        double norm = 0;
        for (const double v : *a)
            norm += v * v;
        // This is the squared length, which is 1 exactly when the length is, so no square root is
        // needed.
        EXPECT_NEAR(norm, 1.0, 1e-9);
    }
}

TEST(SentenceEmbedderTest, TextsWithoutWordsHaveNoVector)
{
    const auto embedder = systemEmbedder();
    ASSERT_NE(embedder, nullptr);
    // The last text does hold words, but ones as common as these count for nothing, so it is
    // treated like blank space or punctuation.
    for (const QString &text : { QString(), u"   \n\t"_s, u"--- !!! ..."_s, u"the of and"_s })
        EXPECT_EQ(embedder->vector(text), std::nullopt) << text.toStdString();
}

TEST(SentenceEmbedderTest, MissingOrDamagedDataGivesNoEmbedder)
{
    struct Case {
        const char *name;
        std::function<void(const QString &folder)> damage;
        // Whether the files are all there, so that an embedder on demand is made and finds
        // the damage only as it reads them.
        bool filesThere;
    };
    // The sizes given to resize must stay below those of the real files, since QFile::resize would
    // lengthen a shorter file instead of cutting it.
    const Case cases[] = {
        { "data file missing", [](const QString &folder) { QFile::remove(folder + u"/data.noun"_s); }, false },
        { "index cut in the middle",
            [](const QString &folder) { QFile::resize(folder + u"/index.noun"_s, 2000000); }, true },
        { "data file cut short", [](const QString &folder) { QFile::resize(folder + u"/data.noun"_s, 7000000); },
            true },
        { "exceptions are a folder",
            [](const QString &folder) {
                // The file has to go first, as mkdir fails while the name is taken. The name then
                // still exists, so this case shows that onDemand wants a file there and not just
                // an entry.
                QFile::remove(folder + u"/verb.exc"_s);
                QDir(folder).mkdir(u"verb.exc"_s);
            },
            false },
        { "index is garbage",
            [](const QString &folder) {
                QFile file(folder + u"/index.adv"_s);
                // A failed ASSERT here leaves only the lambda; the test itself would go on with
                // the folder it has.
                ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
                file.write("\xff\xfe not an index\n");
            },
            true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case keeps one kind of damage from hiding another.
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString folder = copyOfWordNet(dir);
        c.damage(folder);
        EXPECT_EQ(SentenceEmbedder::fromWordNet(folder), nullptr);
        const auto onDemand = SentenceEmbedder::onDemand(folder);
        ASSERT_EQ(onDemand != nullptr, c.filesThere);
        if (onDemand) {
            // Capturing starts before the first text, because that call is the one that reads the
            // files and logs the failure.
            SystemLog::Capture log;
            EXPECT_EQ(onDemand->vector(u"external drive"_s), std::nullopt);
            // Loaded means that reading has been tried, not that it worked: after the failure it
            // is true while load() returns false.
            EXPECT_TRUE(onDemand->loaded());
            EXPECT_FALSE(onDemand->load());
            EXPECT_TRUE(log.contains(u"cannot be read"_s));
        }
    }
    EXPECT_EQ(SentenceEmbedder::fromWordNet(u"/nonexistent/wordnet"_s), nullptr);
    EXPECT_EQ(SentenceEmbedder::onDemand(u"/nonexistent/wordnet"_s), nullptr);
}

// An embedder on demand reads its tables at its first text, not when it is made, so a session
// that never embeds anything does not hold them; its cuts need no data, and its vectors are
// those of the embedder read at once.
TEST(SentenceEmbedderTest, AnEmbedderOnDemandReadsItsDataAtItsFirstTextAndAnswersAsTheOneReadAtOnce)
{
    // Made anew and not shared, since the checks below need an embedder that no other test has
    // made read its data.
    const auto onDemand = SentenceEmbedder::onDemand(SentenceEmbedder::systemWordNetFolder());
    ASSERT_NE(onDemand, nullptr);
    ASSERT_NE(systemEmbedder(), nullptr);
    EXPECT_FALSE(onDemand->loaded());
    EXPECT_EQ(onDemand->relatedCut(), systemEmbedder()->relatedCut());
    EXPECT_EQ(onDemand->knowledgeCuts().storedAnswer, systemEmbedder()->knowledgeCuts().storedAnswer);
    // Asked again after the cuts, to show that getting them did not start the reading.
    EXPECT_FALSE(onDemand->loaded());
    // The first text triggers the reading and gets compared by value; for the second, both
    // embedders must agree that there is no vector.
    for (const QString &text : { u"move my big apps to the external drive"_s, u"the of and"_s }) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(onDemand->vector(text), systemEmbedder()->vector(text));
        EXPECT_TRUE(onDemand->loaded());
    }
    // Calling load() once the data is in reports success again.
    EXPECT_TRUE(onDemand->load());
}
