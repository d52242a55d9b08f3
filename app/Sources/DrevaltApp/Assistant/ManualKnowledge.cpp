/*
 * Answers a question by finding the manual section that shares the most keywords with it and
 * quoting its first usable sentences. The Markdown is split once into sections, each stored with
 * its keyword set; a question goes through the same keyword function, so both sides are compared
 * in the same form. The best section must also pass a score limit and a title match before its
 * body is condensed, and no answer is given when any step comes up empty.
 */
#include "Assistant/ManualKnowledge.h"

#include <algorithm>

#include "Assistant/KnowledgeText.h"
#include "Platform/PlatformPaths.h"

using namespace Qt::StringLiterals;

namespace
{

// Counted in UTF-16 units: "ram" is kept and "os" is dropped.
constexpr int kMinKeywordLength = 3;
constexpr int kTitleBonus = 2;
// With the title bonus of 2 this asks for at least two shared keywords.
constexpr int kMinAnswerScore = 4;
constexpr int kDigestSentences = 2;

// The markers of lines that a digest never quotes: code fences, table rows, images,
// quotations and headings.
const char16_t *const kSkippedLineStarts[] = { u"```", u"|", u"![", u">", u"#" };

bool isNumberAt(const QString &text, qsizetype at)
{
    return at < text.size() && QChar::isNumber(text.at(at).unicode());
}

} // namespace

// The file is read on the first call only. If that read fails, the manual stays empty for the rest
// of the run and answer() gives none each time.
const ManualKnowledge &ManualKnowledge::shared()
{
    static const ManualKnowledge manual = fromFile(PlatformPaths::resourcesPath() + u"/USER-MANUAL.md"_s);
    return manual;
}

ManualKnowledge ManualKnowledge::fromFile(const QString &path)
{
    const std::optional<QString> text = KnowledgeText::readResourceText(path);
    return ManualKnowledge(text ? parse(*text) : QList<Section>());
}

ManualKnowledge::ManualKnowledge(QList<Section> sections)
    : m_sections(std::move(sections))
{
}

const QList<ManualKnowledge::Section> &ManualKnowledge::sections() const
{
    return m_sections;
}

const QSet<QString> &ManualKnowledge::stopWords()
{
    static const QSet<QString> words { u"the"_s, u"a"_s, u"an"_s, u"is"_s, u"are"_s, u"of"_s, u"to"_s, u"and"_s,
        u"or"_s, u"in"_s, u"on"_s, u"for"_s, u"what"_s, u"how"_s, u"do"_s, u"you"_s, u"my"_s, u"it"_s, u"its"_s,
        u"your"_s, u"with"_s, u"that"_s, u"this"_s, u"does"_s, u"mean"_s, u"tell"_s, u"about"_s, u"explain"_s,
        u"can"_s, u"could"_s, u"will"_s, u"would"_s, u"should"_s, u"when"_s, u"where"_s, u"which"_s, u"why"_s,
        u"get"_s, u"got"_s, u"want"_s, u"need"_s, u"use"_s, u"using"_s, u"there"_s, u"here"_s, u"into"_s,
        u"from"_s, u"but"_s, u"not"_s };
    return words;
}

// Words are runs of letters, so "what's" splits into "what" and "s", and both are dropped.
// Lowering comes first because the stop words are lower case.
QSet<QString> ManualKnowledge::keywords(const QString &text)
{
    QSet<QString> found;
    for (const QString &word : KnowledgeText::letterWords(text.toLower())) {
        if (word.size() >= kMinKeywordLength && !stopWords().contains(word))
            found.insert(word);
    }
    return found;
}

QList<ManualKnowledge::Section> ManualKnowledge::parse(const QString &text)
{
    QList<Section> sections;
    QString title;
    QStringList bodyLines;
    // Runs at every heading and once more at the end. Text before the first heading has no title
    // and is dropped, as is a heading followed directly by another one.
    const auto close = [&] {
        // Blanks and line breaks both go from the ends of a body.
        const QString body = bodyLines.join(u'\n').trimmed();
        if (!title.isEmpty() && !body.isEmpty())
            sections.append({ title, body, keywords(title + u' ' + body) });
        // Clears even when nothing was stored, or the lines of a dropped section would run into
        // the next.
        bodyLines.clear();
    };
    for (const QString &line : text.split(u'\n')) {
        // Any line starting with "#" opens a section, whatever its level, so subsections stand on
        // their own and do not belong to a parent.
        if (line.startsWith(u'#')) {
            close();
            qsizetype start = 0;
            while (start < line.size() && (line.at(start) == u'#' || line.at(start) == u' '))
                ++start;
            title = line.mid(start);
        } else {
            bodyLines.append(line);
        }
    }
    // The last section has no heading after it to close it.
    close();
    return sections;
}

std::optional<QString> ManualKnowledge::answer(const QString &question) const
{
    if (m_sections.isEmpty())
        return std::nullopt;
    const QSet<QString> asked = keywords(question);
    if (asked.isEmpty())
        return std::nullopt;
    const Section *best = nullptr;
    int bestScore = 0;
    bool bestHadBonus = false;
    for (const Section &section : m_sections) {
        int overlap = 0;
        for (const QString &word : asked)
            overlap += section.keywords.contains(word) ? 1 : 0;
        const QString title = section.title.toLower();
        // The title test matches parts of words, the overlap whole words only: "app" earns the
        // bonus from "Apps" but no overlap from the keyword "apps".
        const bool bonus = std::any_of(asked.begin(), asked.end(), [&](const QString &word) { return title.contains(word); });
        const int score = overlap + (bonus ? kTitleBonus : 0);
        if (score == 0)
            continue;
        // The strict comparison lets the earlier section win a tie.
        if (!best || score > bestScore) {
            best = &section;
            bestScore = score;
            bestHadBonus = bonus;
        }
    }
    // The title match is checked on the winner alone: if a section without it scores 5, one with
    // it at 4 is not tried instead.
    if (!best || bestScore < kMinAnswerScore || !bestHadBonus)
        return std::nullopt;
    QString digest = summary(best->body);
    if (digest.isEmpty())
        return std::nullopt;
    return digest;
}

QString ManualKnowledge::summary(const QString &body)
{
    QStringList kept;
    for (const QString &raw : body.split(u'\n')) {
        QString line = KnowledgeText::trimBlanks(raw).toString();
        if (line.isEmpty()
            || std::any_of(std::begin(kSkippedLineStarts), std::end(kSkippedLineStarts), [&](const char16_t *marker) {
                   return line.startsWith(QStringView(marker));
               }))
            continue;
        // The line is already trimmed, so indented bullets lose their marker too.
        if (line.startsWith(u"- "_s))
            line.remove(0, 2);
        if (line.startsWith(u"* "_s))
            line.remove(0, 2);
        kept.append(line);
    }
    // The marks go first, because removing a "**" that stands between spaces leaves a pair of
    // spaces for the next step to halve.
    const QString joined = KnowledgeText::trimBlanks(
        KnowledgeText::halveSpacePairs(KnowledgeText::withoutEmphasisMarks(kept.join(u' '))))
                               .toString();
    QStringList sentences;
    // Every full stop ends a piece, also inside a number: "3.5 GB" becomes "3" and "5 GB".
    for (const QString &piece : joined.split(u'.', Qt::SkipEmptyParts)) {
        const QString sentence = KnowledgeText::trimBlanks(piece).toString();
        if (!sentence.isEmpty() && !isNoiseSentence(sentence))
            sentences.append(sentence);
    }
    if (sentences.isEmpty())
        return {};
    // "Open the tab. Pick an app. Wait." becomes "Open the tab. Pick an app."
    QString digest = sentences.mid(0, kDigestSentences).join(u". "_s);
    if (!digest.endsWith(u'.'))
        digest += u'.';
    return digest;
}

bool ManualKnowledge::isNoiseSentence(const QString &sentence)
{
    const QString lower = sentence.toLower();
    // "rev" needs a space on both sides, so "review" passes; "internal" matches anywhere, so a
    // sentence about internal storage is dropped as well.
    if (lower.contains(u" rev "_s) || lower.contains(u"changelog"_s) || lower.contains(u"internal"_s))
        return true;
    if (lower.startsWith(u'v') && isNumberAt(lower, 1))
        return true;
    // Finds a version such as "v2" after a space or an opening bracket; "dev2" does not count.
    // Starting at 1 keeps the look back in range, and isNumberAt() guards the look ahead.
    for (qsizetype i = 1; i < lower.size(); ++i) {
        if (lower.at(i) == u'v' && (lower.at(i - 1) == u' ' || lower.at(i - 1) == u'(') && isNumberAt(lower, i + 1))
            return true;
    }
    return false;
}
