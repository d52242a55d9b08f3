/*
 * Turns a text into a vector of 512 numbers and length 1, so that texts sharing words, spellings
 * or WordNet meanings point in similar directions. fromWordNet reads and checks three files for
 * each of four parts of speech, and WordNetEmbedder hashes the features of each word into the
 * vector using those tables. OnDemandEmbedder puts that reading off until the first vector() or
 * load() call. shared() hands out one such embedder for the whole process, or null when a file is
 * missing. The tables do not change once read.
 */
#include "Platform/SentenceEmbedder.h"

#include <array>
#include <atomic>
#include <cmath>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include "Platform/SystemLog.h"

using namespace Qt::StringLiterals;

namespace
{

// Also the modulus that picks a feature's slot: with another value the features land elsewhere, so
// vectors made before and after a change cannot be compared.
constexpr int kDimensions = 512;
// Calibrated on the pairs of the embedder's calibration test: related pairs score above it,
// unrelated ones below.
constexpr float kRelatedCut = 0.10F;
// The assistant's knowledge cuts, calibrated on the knowledge index's calibration table:
// paraphrases of the intent phrases, the bundled questions and questions about the passages
// reach their records, off-topic questions stay below. Long passages spread over many
// features, so they score lower than the short phrases and questions.
constexpr double kGroundingNotesCut = 0.32;
constexpr double kIntentRoutingCut = 0.55;
constexpr double kHowToAfterAnswerCut = 0.75;
constexpr double kStoredAnswerCut = 0.82;
// Senses of a word taken into its vector, most frequent first, and their fading weights.
constexpr int kSensesPerWord = 4;
// Only the ratios between these four weights matter, because vector() scales the finished sum to
// length 1.
constexpr double kWordWeight = 1.0;
constexpr double kTrigramWeight = 0.25;
constexpr double kSynsetWeight = 1.6;
constexpr double kHypernymWeight = 0.9;
constexpr int kHypernymDepth = 4;
// With the hypernym weight of 0.9, the four levels above a word's first sense count 0.9, 0.63,
// 0.441 and about 0.309.
constexpr double kHypernymFade = 0.7;

// The parts of speech of WordNet's files, with their file suffixes.
constexpr std::array<const char *, 4> kParts { "noun", "verb", "adj", "adv" };

// Words too common to say anything about a sentence's meaning.
const QSet<QString> &stopWords()
{
    static const QSet<QString> words {
        u"a"_s, u"an"_s, u"the"_s, u"and"_s, u"or"_s, u"of"_s, u"to"_s, u"in"_s, u"on"_s, u"at"_s,
        u"for"_s, u"with"_s, u"by"_s, u"from"_s, u"is"_s, u"are"_s, u"was"_s, u"were"_s, u"be"_s,
        u"been"_s, u"it"_s, u"its"_s, u"this"_s, u"that"_s, u"i"_s, u"my"_s, u"me"_s, u"we"_s,
        u"our"_s, u"you"_s, u"your"_s, u"he"_s, u"she"_s, u"his"_s, u"her"_s, u"they"_s,
        u"their"_s, u"as"_s, u"do"_s, u"did"_s, u"not"_s, u"no"_s, u"so"_s, u"if"_s, u"but"_s,
        u"s"_s, u"t"_s,
    };
    return words;
}

// 64-bit FNV-1a of a feature's UTF-8 form.
quint64 featureHash(const QByteArray &feature)
{
    // Gives the same value in every run, unlike Qt's seeded qHash, so vectors from different
    // sessions stay comparable.
    quint64 hash = 14695981039346656037ULL;
    for (const char c : feature) {
        // Without the cast, a signed char would extend its sign over the upper bits for every byte
        // above 127.
        hash ^= quint8(c);
        hash *= 1099511628211ULL;
    }
    return hash;
}

void addFeature(std::vector<double> &into, const QByteArray &feature, double weight)
{
    const quint64 hash = featureHash(feature);
    // The top bit gives the sign and the low nine bits the slot (512 is 2 to the 9th). Different
    // features that share a slot thus cancel as often as they add up, and collisions do not
    // inflate the sum on average.
    const double sign = (hash >> 63) != 0 ? -1.0 : 1.0;
    into[size_t(hash % kDimensions)] += sign * weight;
}

// One part of speech of WordNet: its index (lemma to synset offsets, most frequent sense
// first), its exception list and its data file, kept mapped.
struct PartOfSpeech {
    std::unordered_map<QByteArray, std::vector<quint32>> senses;
    std::unordered_map<QByteArray, std::vector<QByteArray>> exceptions;
    // Kept whole and unparsed, since an index offset is a byte position in this very file.
    QByteArray data;
};

std::optional<QByteArray> readWhole(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.readAll();
    // readAll() returns what it got before an error, so without this check part of a file would
    // pass for all of it.
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

// The fields of one line, split at single spaces; WordNet lines end with a space.
QList<QByteArray> fieldsOf(const QByteArray &line)
{
    QList<QByteArray> fields = line.split(' ');
    // Only empty fields at the end go; one in the middle stays, so the positions of the others do
    // not shift.
    while (!fields.isEmpty() && fields.back().isEmpty())
        fields.removeLast();
    return fields;
}

bool isNumber(const QByteArray &text)
{
    bool ok = false;
    text.toUInt(&ok);
    return ok;
}

// Index lines: lemma pos synset_cnt p_cnt [ptr_symbol...] sense_cnt tagsense_cnt offset...
// Every offset must name a line of the data file, so a truncated data file is caught here.
bool parseIndex(const QByteArray &bytes, PartOfSpeech &part)
{
    // A missing last newline means the file was cut short.
    if (bytes.isEmpty() || !bytes.endsWith('\n'))
        return false;
    for (const QByteArray &line : bytes.split('\n')) {
        // The application waits for the worker this runs on as it goes: leave at once.
        if (QCoreApplication::closingDown())
            return false;
        // Lines that begin with a blank are the text at the head of WordNet's files, not entries.
        if (line.isEmpty() || line.startsWith(' '))
            continue;
        const QList<QByteArray> fields = fieldsOf(line);
        if (fields.size() < 6 || !isNumber(fields[2]) || !isNumber(fields[3]))
            return false;
        const qsizetype synsets = fields[2].toInt();
        const qsizetype pointers = fields[3].toInt();
        // The offsets start after four fixed fields, the pointer symbols and two counts. "dog n 2
        // 1 @ 2 1" followed by two offsets has 9 fields: first is 4 + 1 + 2 = 7, and 7 + 2 synsets
        // matches the 9.
        const qsizetype first = 4 + pointers + 2;
        if (synsets < 1 || fields.size() != first + synsets)
            return false;
        std::vector<quint32> offsets;
        for (qsizetype i = first; i < fields.size(); ++i) {
            bool ok = false;
            const quint32 offset = fields[i].toUInt(&ok);
            // An offset is written with eight digits, and the data line it names begins with the
            // same eight: "00000123" must stand at byte 123, just after a newline. The range test
            // comes first because the later ones read at that position.
            if (!ok || fields[i].size() != 8 || qsizetype(offset) + 8 > part.data.size()
                || part.data.mid(offset, 8) != fields[i] || (offset > 0 && part.data[offset - 1] != '\n'))
                return false;
            // Offsets beyond the fourth are still checked but not kept. They are listed by
            // frequency, so the rarest senses are the ones dropped.
            if (offsets.size() < size_t(kSensesPerWord))
                offsets.push_back(offset);
        }
        part.senses.emplace(fields[0], std::move(offsets));
    }
    // An index without a single entry counts as unreadable.
    return !part.senses.empty();
}

// Exception lines: inflected form, then one or more base forms.
bool parseExceptions(const QByteArray &bytes, PartOfSpeech &part)
{
    // Unlike the index, an exception list may be empty.
    if (!bytes.isEmpty() && !bytes.endsWith('\n'))
        return false;
    for (const QByteArray &line : bytes.split('\n')) {
        const QList<QByteArray> fields = fieldsOf(line);
        if (fields.isEmpty())
            continue;
        if (fields.size() < 2)
            return false;
        part.exceptions.emplace(fields[0], std::vector<QByteArray>(fields.begin() + 1, fields.end()));
    }
    return true;
}

// Shared by both embedders, so the one that loads on demand can give its cuts without reading the
// tables.
SentenceEmbedder::KnowledgeCuts wordNetCuts()
{
    return { kGroundingNotesCut, kIntentRoutingCut, kHowToAfterAnswerCut, kStoredAnswerCut };
}

void logUnreadable(const QString &folder)
{
    SystemLog::write(
        u"Sentence embedder: the WordNet data in %1 cannot be read; search by meaning is off"_s.arg(folder));
}

class WordNetEmbedder final : public SentenceEmbedder
{
public:
    explicit WordNetEmbedder(std::array<PartOfSpeech, 4> parts)
        : m_parts(std::move(parts))
    {
    }

    std::optional<std::vector<double>> vector(const QString &text) const override
    {
        // An apostrophe inside a word keeps it together, so "don't" is one word, while
        // "well-known" is two.
        static const QRegularExpression wordPattern(u"[\\p{L}\\p{N}]+(?:['\u2019][\\p{L}]+)*"_s);
        std::vector<double> sum(kDimensions, 0.0);
        bool any = false;
        auto words = wordPattern.globalMatch(text.toLower());
        while (words.hasNext()) {
            QString word = words.next().captured();
            // The curly apostrophe becomes a straight one, so both spellings give the same
            // features and the possessive ending is recognised.
            word.replace(u'\u2019', u'\'');
            // Must come before the stop word test: "it's" is cut to "it" and then skipped, and
            // "dog's" counts as "dog".
            if (word.endsWith(u"'s"_s))
                word.chop(2);
            if (word.isEmpty() || stopWords().contains(word))
                continue;
            addWord(sum, word.toUtf8());
            any = true;
        }
        // No words, or nothing but stop words: there is no direction to give.
        if (!any)
            return std::nullopt;
        double norm = 0;
        for (const double value : sum)
            norm += value * value;
        // Signed features can cancel each other out completely, and dividing by a zero length
        // would fill the vector with NaN.
        if (norm <= 0)
            return std::nullopt;
        norm = std::sqrt(norm);
        // At length 1, the dot product of two vectors is their cosine, whatever the length of the
        // texts.
        for (double &value : sum)
            value /= norm;
        return sum;
    }

    float relatedCut() const override
    {
        return kRelatedCut;
    }

    KnowledgeCuts knowledgeCuts() const override
    {
        return wordNetCuts();
    }

private:
    void addWord(std::vector<double> &into, const QByteArray &word) const
    {
        // The prefixes "w:", "g:" and "s:" keep the kinds of feature apart, so the word "cat" and
        // the trigram "cat" hash differently.
        addFeature(into, "w:" + word, kWordWeight);
        // The marks make the start and end of a word count: "cat" gives "#ca", "cat" and "at#",
        // and a one-letter word still gives one trigram. Misspelt words thus keep some features in
        // common with the right form. The cut is by bytes, so a character outside ASCII may be
        // split, in the same way each time.
        const QByteArray padded = '#' + word + '#';
        for (qsizetype i = 0; i + 3 <= padded.size(); ++i)
            addFeature(into, "g:" + padded.mid(i, 3), kTrigramWeight);

        // Both sets span all parts of speech. They also absorb repeats, since lemmasOf may return
        // the same base form twice.
        std::unordered_set<QByteArray> lemmasSeen;
        std::unordered_set<quint64> synsetsSeen;
        for (size_t p = 0; p < m_parts.size(); ++p) {
            const PartOfSpeech &part = m_parts[p];
            for (const QByteArray &lemma : lemmasOf(part, int(p), word)) {
                // A base form adds its word feature once, however many parts of speech know it,
                // and the word itself was added above. Its senses are still looked up in each
                // part.
                if (lemmasSeen.insert(lemma).second && lemma != word)
                    addFeature(into, "w:" + lemma, kWordWeight);
                const auto found = part.senses.find(lemma);
                if (found == part.senses.end())
                    continue;
                int rank = 0;
                for (const quint32 offset : found->second) {
                    // Counts skipped senses too, so the weight follows the place in WordNet's
                    // list: 1.6, 0.8, about 0.53 and 0.4.
                    ++rank;
                    // Offsets count within one data file, so the same number in two parts of
                    // speech names two synsets; the part goes into the upper half to tell them
                    // apart.
                    const quint64 key = (quint64(p) << 32) | offset;
                    if (!synsetsSeen.insert(key).second)
                        continue;
                    const double fade = 1.0 / rank;
                    addFeature(into, synsetFeature(int(p), offset), kSynsetWeight * fade);
                    for (const auto &[hypernym, weight] : hypernymsOf(part, int(p), offset))
                        addFeature(into, hypernym, kHypernymWeight * weight * fade);
                }
            }
        }
    }

    // A synset has the same feature whether it is a word's own sense or an ancestor of one. That
    // is how a specific word comes to match a more general one.
    static QByteArray synsetFeature(int part, quint32 offset)
    {
        return "s:" + QByteArray::number(part) + ':' + QByteArray::number(offset);
    }

    // The base forms WordNet knows for `word` in one part of speech: the word itself, its
    // listed exceptions, and what the regular suffix rules leave.
    std::vector<QByteArray> lemmasOf(const PartOfSpeech &part, int p, const QByteArray &word) const
    {
        // Indexed by part of speech in the order of kParts, so the two must change together.
        // Adverbs have no rules.
        static const std::array<std::vector<std::pair<QByteArray, QByteArray>>, 4> rules { {
            { { "s", "" }, { "ses", "s" }, { "xes", "x" }, { "zes", "z" }, { "ches", "ch" }, { "shes", "sh" },
                { "men", "man" }, { "ies", "y" } },
            { { "s", "" }, { "ies", "y" }, { "es", "e" }, { "es", "" }, { "ed", "e" }, { "ed", "" }, { "ing", "e" },
                { "ing", "" } },
            { { "er", "" }, { "est", "" }, { "er", "e" }, { "est", "e" } },
            {},
        } };
        std::vector<QByteArray> lemmas;
        if (part.senses.count(word) != 0)
            lemmas.push_back(word);
        // These forms are not looked up in the index here: one it lacks still adds its word
        // feature in addWord, but no senses.
        if (const auto listed = part.exceptions.find(word); listed != part.exceptions.end())
            lemmas.insert(lemmas.end(), listed->second.begin(), listed->second.end());
        for (const auto &[suffix, ending] : rules[size_t(p)]) {
            // The word must be longer than the suffix, so that "ing" itself is not reduced to
            // nothing.
            if (word.size() > suffix.size() && word.endsWith(suffix)) {
                const QByteArray base = word.left(word.size() - suffix.size()) + ending;
                // The rules only guess, and the index decides: "making" gives "make" and "mak",
                // and only a listed form is kept.
                if (part.senses.count(base) != 0)
                    lemmas.push_back(base);
            }
        }
        return lemmas;
    }

    // The synset's hypernyms (and instance hypernyms) up to kHypernymDepth levels, as
    // features whose weight fades with each level.
    std::vector<std::pair<QByteArray, double>> hypernymsOf(const PartOfSpeech &part, int p, quint32 offset) const
    {
        std::vector<std::pair<QByteArray, double>> features;
        std::vector<quint32> level { offset };
        double weight = 1.0;
        // Climbs one level per round. The fixed depth ends the walk even if the pointers were to
        // form a circle.
        for (int depth = 0; depth < kHypernymDepth; ++depth) {
            std::vector<quint32> next;
            for (const quint32 synset : level) {
                for (const quint32 parent : directHypernyms(part, synset)) {
                    // Nothing is merged: an ancestor reached by two paths is listed twice and its
                    // weights add up.
                    features.emplace_back(synsetFeature(p, parent), weight);
                    next.push_back(parent);
                }
            }
            level = std::move(next);
            weight *= kHypernymFade;
        }
        return features;
    }

    // Data lines: offset lex_filenum ss_type w_cnt (word lex_id)... p_cnt (sym offset pos st)...
    static std::vector<quint32> directHypernyms(const PartOfSpeech &part, quint32 offset)
    {
        std::vector<quint32> parents;
        const qsizetype end = part.data.indexOf('\n', offset);
        const QList<QByteArray> fields = fieldsOf(part.data.mid(offset, end < 0 ? -1 : end - offset));
        if (fields.size() < 4)
            return parents;
        bool ok = false;
        // The word count is hexadecimal, unlike the pointer count: "0a" means ten words.
        const qsizetype words = fields[3].toInt(&ok, 16);
        // Each word takes two fields after the first four. With two words the pointer count is
        // field 4 + 2 * 2 = 8, and the pointers follow from field 9, four fields each.
        const qsizetype pointerCount = 4 + 2 * words;
        if (!ok || fields.size() <= pointerCount)
            return parents;
        const qsizetype pointers = fields[pointerCount].toInt();
        for (qsizetype i = 0; i < pointers; ++i) {
            const qsizetype at = pointerCount + 1 + 4 * i;
            if (at + 3 >= fields.size())
                break;
            if (fields[at] == "@" || fields[at] == "@i") {
                // The part of speech beside the offset is not read: WordNet's hypernyms stay
                // within their own part, so the same data file serves.
                const quint32 parent = fields[at + 1].toUInt(&ok);
                if (ok && qsizetype(parent) + 8 <= part.data.size())
                    parents.push_back(parent);
            }
        }
        return parents;
    }

    std::array<PartOfSpeech, 4> m_parts;
};

// The WordNet embedder read at its first text: most sessions never embed anything, and its
// tables take tens of megabytes.
class OnDemandEmbedder final : public SentenceEmbedder
{
public:
    explicit OnDemandEmbedder(QString folder)
        : m_folder(std::move(folder))
    {
    }

    std::optional<std::vector<double>> vector(const QString &text) const override
    {
        // The first call may take long, as it reads all the files.
        const SentenceEmbedder *read = tables();
        return read ? read->vector(text) : std::nullopt;
    }

    float relatedCut() const override
    {
        return kRelatedCut;
    }

    KnowledgeCuts knowledgeCuts() const override
    {
        return wordNetCuts();
    }

    // Never waits for the reading, so it can be asked before deciding where to call vector().
    bool loaded() const override
    {
        return m_loaded.load(std::memory_order_acquire);
    }

    bool load() const override
    {
        return tables() != nullptr;
    }

private:
    const SentenceEmbedder *tables() const
    {
        // Callers that arrive during the first reading wait for it to finish. A failed reading
        // counts as done: the null pointer stays and is not tried again.
        std::call_once(m_once, [this] {
            m_tables = SentenceEmbedder::fromWordNet(m_folder);
            // Parsing also gives up when the application is closing, which says nothing about the
            // data, so no line is logged then.
            if (!m_tables && !QCoreApplication::closingDown())
                logUnreadable(m_folder);
            // Set after a failure too: loaded() says that the attempt is over, load() whether it
            // worked.
            m_loaded.store(true, std::memory_order_release);
        });
        return m_tables.get();
    }

    const QString m_folder;
    mutable std::once_flag m_once;
    mutable std::shared_ptr<const SentenceEmbedder> m_tables;
    mutable std::atomic<bool> m_loaded { false };
};

} // namespace

// The default for embedders that have everything they need from the start; one that reads later
// overrides both this and load().
bool SentenceEmbedder::loaded() const
{
    return true;
}

bool SentenceEmbedder::load() const
{
    return true;
}

QString SentenceEmbedder::systemWordNetFolder()
{
    return u"/usr/share/wordnet"_s;
}

// All or nothing: one missing or malformed file among the twelve gives null, never an embedder
// with some parts of speech left out.
std::shared_ptr<const SentenceEmbedder> SentenceEmbedder::fromWordNet(const QString &folder)
{
    std::array<PartOfSpeech, 4> parts;
    for (size_t p = 0; p < kParts.size(); ++p) {
        const QString name = QString::fromLatin1(kParts[p]);
        const auto data = readWhole(folder + u"/data."_s + name);
        const auto index = readWhole(folder + u"/index."_s + name);
        const auto exceptions = readWhole(folder + u'/' + name + u".exc"_s);
        if (!data || !index || !exceptions || data->isEmpty() || !data->endsWith('\n'))
            return nullptr;
        // Must be in place before parseIndex, which checks every offset against it.
        parts[p].data = *data;
        if (!parseIndex(*index, parts[p]) || !parseExceptions(*exceptions, parts[p]))
            return nullptr;
    }
    return std::make_shared<WordNetEmbedder>(std::move(parts));
}

// Checks only that the files exist. Their content is judged at the first use, so an embedder from
// here may still fail to load and then give no vectors.
std::shared_ptr<const SentenceEmbedder> SentenceEmbedder::onDemand(const QString &folder)
{
    for (const char *part : kParts) {
        const QString name = QString::fromLatin1(part);
        for (const QString &file : { u"/data."_s + name, u"/index."_s + name, u'/' + name + u".exc"_s }) {
            if (!QFileInfo(folder + file).isFile())
                return nullptr;
        }
    }
    return std::make_shared<OnDemandEmbedder>(folder);
}

std::shared_ptr<const SentenceEmbedder> SentenceEmbedder::shared()
{
    // Decided once per process, null included: WordNet files installed later are not noticed until
    // a restart.
    static const std::shared_ptr<const SentenceEmbedder> embedder = [] {
        std::shared_ptr<const SentenceEmbedder> made = onDemand(systemWordNetFolder());
        if (!made)
            logUnreadable(systemWordNetFolder());
        return made;
    }();
    return embedder;
}
