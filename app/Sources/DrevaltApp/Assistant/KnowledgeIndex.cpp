/*
 * Builds and searches three in-memory lists of sentence vectors: intents, passages and stored
 * answers. build() gathers texts from the built-in tables, the manual and the parsed question
 * file, embeds each through vectorOf() into local lists, and publishes all three at once under the
 * lock. A lookup embeds its question the same way, copies the list it needs under the lock and
 * scores the copy by cosine similarity. Thresholds are applied last, in matchIntent(),
 * topPassages() and bestAnswer(), on top of the lookups that return raw scores.
 */
#include "Assistant/KnowledgeIndex.h"

#include <algorithm>
#include <cmath>

#include <QCoreApplication>

#include "Assistant/KnowledgeText.h"
#include "Assistant/ManualKnowledge.h"
#include "Foundation/UserPerceivedLength.h"
#include "Platform/PlatformPaths.h"
#include "Platform/SentenceEmbedder.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr qsizetype kDigestBodyLength = 360;
constexpr qsizetype kMinQuestionLength = 3;
const QString kQuestionMark = u"**Q.**"_s;
const QString kAnswerMark = u"**A.**"_s;
const QString kActionMark = u"**→**"_s;

bool hasLetter(const QString &text)
{
    // Code points rather than UTF-16 units are tested, so a letter stored as a surrogate pair is
    // recognised as one.
    const QList<uint> units = text.toUcs4();
    return std::any_of(units.begin(), units.end(), [](uint c) { return QChar::isLetter(char32_t(c)); });
}

} // namespace

KnowledgeIndex &KnowledgeIndex::shared()
{
    static KnowledgeIndex index(
        SentenceEmbedder::shared(), { &ManualKnowledge::shared(), PlatformPaths::resourcesPath() + u"/ASSISTANT-QA.md"_s });
    return index;
}

KnowledgeIndex::KnowledgeIndex(std::shared_ptr<const SentenceEmbedder> embedder, Sources sources)
    : m_embedder(std::move(embedder))
    , m_sources(std::move(sources))
{
}

const SentenceEmbedder *KnowledgeIndex::embedder() const
{
    return m_embedder.get();
}

std::optional<std::vector<double>> KnowledgeIndex::vectorOf(const QString &text) const
{
    // Digits and punctuation alone say nothing about what is asked. As the application object
    // goes it waits for the worker a build runs on, and no lookup follows: nothing is embedded.
    if (!m_embedder || !hasLetter(text) || QCoreApplication::closingDown())
        return std::nullopt;
    // Indexed texts and questions both pass through here, so lower-casing makes matching
    // independent of case; changing it for one side alone would skew the scores.
    std::optional<std::vector<double>> vector = m_embedder->vector(text.toLower());
    if (vector && vector->empty())
        return std::nullopt;
    return vector;
}

bool KnowledgeIndex::buildStarted() const
{
    const std::lock_guard guard(m_lock);
    return m_built;
}

void KnowledgeIndex::build()
{
    {
        std::unique_lock guard(m_lock);
        if (m_built) {
            m_buildEnd.wait(guard, [this] { return m_buildEnded; });
            return;
        }
        // Set before the work starts and under the same lock as the test, so exactly one caller
        // builds; others wait for m_buildEnded, which is a separate flag because started does not
        // mean finished.
        m_built = true;
    }
    // Every way out wakes the callers that wait for this build, with or without lists.
    struct EndOfBuild {
        KnowledgeIndex &index;
        ~EndOfBuild()
        {
            {
                const std::lock_guard guard(index.m_lock);
                index.m_buildEnded = true;
            }
            index.m_buildEnd.notify_all();
        }
    } end { *this };
    if (!m_embedder)
        return;

    QList<Doc> intents;
    QList<Doc> passages;
    QList<QADoc> qa;
    for (const auto &[action, phrases] : builtInIntents()) {
        for (const QString &phrase : phrases) {
            if (std::optional<std::vector<double>> vector = vectorOf(phrase))
                intents.append({ phrase, action, std::move(*vector) });
        }
    }
    for (const auto &[action, text] : builtInPassages()) {
        if (std::optional<std::vector<double>> vector = vectorOf(text))
            passages.append({ text, action, std::move(*vector) });
    }
    if (m_sources.manual) {
        for (const ManualKnowledge::Section &section : m_sources.manual->sections()) {
            // Title and shortened body form one line of text, so the section's heading counts
            // towards its vector too.
            const QString text = section.title + u". "_s
                + userPerceivedPrefix(QString(section.body).replace(u'\n', u' '), kDigestBodyLength);
            if (std::optional<std::vector<double>> vector = vectorOf(text))
                passages.append({ text, std::nullopt, std::move(*vector) });
        }
    }
    for (const QAEntry &entry : loadQA(m_sources.questionsPath)) {
        const QString plain = plainAnswer(entry.answer);
        if (!plain.isEmpty()) {
            if (std::optional<std::vector<double>> vector = vectorOf(plain))
                passages.append({ plain, entry.action, std::move(*vector) });
        }
        // An answer with a placeholder is never quoted: nothing here fills it in.
        const bool hasPlaceholder = entry.answer.contains(u'{');
        const QString shown = KnowledgeText::trimBlanks(KnowledgeText::withoutEmphasisMarks(entry.answer)).toString();
        for (const QString &question : entry.questions) {
            std::optional<std::vector<double>> vector = vectorOf(question);
            if (!vector)
                continue;
            // The vector is copied here because the stored answer below takes it by move; swapping
            // the two would index an emptied vector.
            intents.append({ question, entry.action, *vector });
            if (!hasPlaceholder)
                qa.append({ shown, entry.action, std::move(*vector) });
        }
    }
    // During shutdown vectorOf() gives nothing, so the local lists may be cut short; they are
    // dropped rather than published as if complete.
    if (QCoreApplication::closingDown())
        return;

    const std::lock_guard guard(m_lock);
    m_intents = std::move(intents);
    m_passages = std::move(passages);
    m_qa = std::move(qa);
}

// The parameter is only a reference to the member, so the caller reads nothing before the lock is
// held. QList shares its data implicitly, which keeps the copy cheap, and a later publish leaves
// it untouched.
QList<KnowledgeIndex::Doc> KnowledgeIndex::copyOf(const QList<Doc> &list) const
{
    const std::lock_guard guard(m_lock);
    return list;
}

double KnowledgeIndex::similarity(const std::vector<double> &a, const std::vector<double> &b)
{
    // For (1, 0) and (1, 1) the result is 1 / (1 × 1.414), about 0.71; the -1 for vectors that
    // can't be compared is also the lowest real cosine, so they sort last.
    if (a.size() != b.size() || a.empty())
        return -1;
    double dot = 0;
    double sumA = 0;
    double sumB = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        dot += a[i] * b[i];
        sumA += a[i] * a[i];
        sumB += b[i] * b[i];
    }
    const double norm = std::sqrt(sumA) * std::sqrt(sumB);
    return norm > 0 ? dot / norm : -1;
}

std::optional<KnowledgeIndex::Scored> KnowledgeIndex::best(const QList<Doc> &docs, const std::vector<double> &query)
{
    const Doc *bestDoc = nullptr;
    double bestScore = -1;
    for (const Doc &doc : docs) {
        const double score = similarity(query, doc.vector);
        // Starting at -1 with a strict comparison, a record that can't be compared never wins, and
        // among equal scores the earliest stays.
        if (score > bestScore) {
            bestScore = score;
            bestDoc = &doc;
        }
    }
    if (!bestDoc)
        return std::nullopt;
    return Scored { bestDoc->text, bestDoc->action, bestScore };
}

std::optional<KnowledgeIndex::Scored> KnowledgeIndex::bestIntent(const QString &text) const
{
    const std::optional<std::vector<double>> query = vectorOf(text);
    if (!query)
        return std::nullopt;
    return best(copyOf(m_intents), *query);
}

std::optional<KnowledgeIndex::Scored> KnowledgeIndex::bestStoredAnswer(const QString &text) const
{
    const std::optional<std::vector<double>> query = vectorOf(text);
    if (!query)
        return std::nullopt;
    return best(copyOf(m_qa), *query);
}

QList<KnowledgeIndex::Scored> KnowledgeIndex::rankedPassages(const QString &text) const
{
    const std::optional<std::vector<double>> query = vectorOf(text);
    if (!query)
        return {};
    QList<Scored> ranked;
    for (const Doc &doc : copyOf(m_passages))
        ranked.append({ doc.text, doc.action, similarity(*query, doc.vector) });
    std::stable_sort(ranked.begin(), ranked.end(), [](const Scored &a, const Scored &b) { return a.score > b.score; });
    return ranked;
}

std::optional<SimpleActionID> KnowledgeIndex::matchIntent(const QString &text, double threshold) const
{
    const std::optional<Scored> found = bestIntent(text);
    if (!found || found->score < threshold)
        return std::nullopt;
    // The best intent may come from a file entry without an action; the result is then empty even
    // above the threshold, and no lower-ranked intent is tried.
    return found->action;
}

QStringList KnowledgeIndex::topPassages(const QString &text, int k, double minScore) const
{
    QStringList texts;
    const QList<Scored> ranked = rankedPassages(text);
    // A negative k counts as 0. As the list is sorted, the cap and the score test combine simply:
    // scores 0.7, 0.5 and 0.2 with k 3 and a minimum of 0.4 give two texts.
    for (qsizetype i = 0; i < std::min<qsizetype>(std::max(k, 0), ranked.size()); ++i) {
        if (ranked[i].score >= minScore)
            texts.append(ranked[i].text);
    }
    return texts;
}

std::optional<KnowledgeIndex::Answer> KnowledgeIndex::bestAnswer(const QString &text, double minScore) const
{
    const std::optional<Scored> found = bestStoredAnswer(text);
    if (!found || found->score < minScore)
        return std::nullopt;
    return Answer { found->text, found->action };
}

QList<KnowledgeIndex::QAEntry> KnowledgeIndex::loadQA()
{
    return loadQA(PlatformPaths::resourcesPath() + u"/ASSISTANT-QA.md"_s);
}

QList<KnowledgeIndex::QAEntry> KnowledgeIndex::loadQA(const QString &path)
{
    const std::optional<QString> text = KnowledgeText::readResourceText(path);
    return text ? parseQA(*text) : QList<QAEntry>();
}

QList<KnowledgeIndex::QAEntry> KnowledgeIndex::parseQA(const QString &text)
{
    QList<QAEntry> entries;
    std::optional<QString> question;
    std::optional<QString> answer;
    std::optional<QString> action;
    // Closes the entry being read and clears all three parts whether or not it was kept, so an
    // answer or action can't leak into the next question. From "Clear cache / Hi / Free space" the
    // two-character "Hi" is dropped, and an entry left with no question is skipped.
    const auto complete = [&] {
        if (question && answer) {
            QStringList kept;
            for (const QString &part : question->split(u" / "_s)) {
                const QString trimmed = KnowledgeText::trimBlanks(part).toString();
                if (userPerceivedLength(trimmed) >= kMinQuestionLength)
                    kept.append(trimmed);
            }
            if (!kept.isEmpty())
                entries.append({ kept, KnowledgeText::trimBlanks(*answer).toString(), parseAction(action) });
        }
        question.reset();
        answer.reset();
        action.reset();
    };
    const auto rest = [](QStringView line, const QString &mark) {
        return KnowledgeText::trimBlanks(line.sliced(mark.size())).toString();
    };
    for (const QString &raw : text.split(u'\n')) {
        // This is a view into the current line, so the parts kept beyond this iteration are turned
        // into strings of their own by rest().
        const QStringView line = KnowledgeText::trimBlanks(raw);
        if (line.startsWith(kQuestionMark)) {
            // An entry without an action line is closed by the next question, or by the call after
            // the loop if it is the last.
            complete();
            question = rest(line, kQuestionMark);
        } else if (line.startsWith(kAnswerMark)) {
            answer = rest(line, kAnswerMark);
        } else if (line.startsWith(kActionMark)) {
            action = rest(line, kActionMark);
            complete();
        }
    }
    complete();
    return entries;
}

std::optional<SimpleActionID> KnowledgeIndex::parseAction(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    // Words form the outer loop, so the keyword that comes first in the text wins, not the action
    // listed first.
    for (const QString &word : KnowledgeText::letterWords(text->toLower())) {
        for (const SimpleActionID action : allSimpleActions()) {
            if (word == rawKeyword(action).toLower())
                return action;
        }
    }
    return std::nullopt;
}

QString KnowledgeIndex::plainAnswer(const QString &answer)
{
    QString text = KnowledgeText::trimBlanks(KnowledgeText::withoutEmphasisMarks(answer)).toString();
    for (;;) {
        const qsizetype open = text.indexOf(u'{');
        // The closing brace is sought from the opening one onwards, so a stray "}" earlier is
        // ignored, and a "{" that is never closed ends the loop with the text left as it is.
        const qsizetype close = open < 0 ? -1 : text.indexOf(u'}', open);
        if (close < 0)
            break;
        text.remove(open, close - open + 1);
    }
    // Removing the braces from "Free {size} now" leaves two spaces in a row, hence the space
    // handling after the loop.
    return KnowledgeText::trimBlanks(KnowledgeText::halveSpacePairs(text)).toString();
}
