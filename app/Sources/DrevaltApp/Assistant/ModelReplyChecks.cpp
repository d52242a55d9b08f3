/*
 * Screens model output by matching text. cleanModelLine is strict and replaces a doubtful line
 * with the caller's fallback, while cleanModelAnswer only strips labels and marks; figures in an
 * answer are judged separately by inventsMacFigure, which compares them with the facts through
 * numberTokens. The word lists are in lower case, so text is lowercased before it is compared with
 * them. The only data kept between calls are the compiled patterns, built on first use.
 */
#include "Assistant/ModelReplyChecks.h"

#include <QRegularExpression>
#include <QStringList>

#include "Assistant/HeuristicRules.h"
#include "Foundation/BlankTrim.h"
#include "Foundation/PlainLanguage.h"

using namespace Qt::StringLiterals;

namespace ModelReplyChecks
{

namespace
{

constexpr std::initializer_list<const char16_t *> kNavigationWords = {
    u"tab", u"click", u"button", u"go to", u"menu", u"navigate", u"open the", u"select the"
};

constexpr std::initializer_list<const char16_t *> kPromptEchoes = { u"headline",
    u"verdict",
    u"one-line",
    u"one line",
    u"two lines",
    u"max 6 words",
    u"max 8 words",
    u"max 9 words",
    u"line 1",
    u"line 2",
    u"here's a",
    u"here is a",
    u"a warm",
    u"short sentence",
    u"plain-english" };

constexpr std::initializer_list<const char16_t *> kThisMacPhrases = { u"your mac",
    u"this mac",
    u"your disk",
    u"your startup",
    u"your drive",
    u"your external",
    u"your internal",
    u"free of",
    u"you have",
    u"your storage",
    u"freed",
    u"you've freed",
    u"your snapshots",
    u"still free",
    u"now free" };

// ICU's \d and \s, which the patterns are written for, are Unicode-aware; PCRE's are not
// unless asked.

// Characters before and after a figure that are searched for a phrase about this Mac.
constexpr qsizetype kWindowBefore = 45;
constexpr qsizetype kWindowAfter = 12;

QString removeMarks(QString text, QStringView marks)
{
    text.removeIf([marks](QChar c) { return marks.contains(c); });
    return text;
}

const QRegularExpression &labelPattern()
{
    static const QRegularExpression pattern(u"^(line ?\\d|headline|verdict|detail)\\s*[:\\-]\\s*"_s,
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

const QRegularExpression &lineFigurePattern()
{
    // Only the presence of a figure matters here, so decimals need no handling: "1.5 gb" already
    // matches at "5 gb". The units are matched in lower case only, so the input must be
    // lowercased.
    static const QRegularExpression pattern(
        u"\\d+\\s*(gb|tb|mb|kb|%|percent)"_s, QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

const QRegularExpression &answerFigurePattern()
{
    static const QRegularExpression pattern(
        u"(\\d+(?:\\.\\d+)?)\\s*(gb|tb|mb|kb|%|percent)"_s, QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

} // namespace

QString cleanModelLine(const QString &line, const QString &fallback)
{
    // Marks go before the label is looked for, because the pattern is anchored at the start:
    // "**Headline:** All tidy" first has to become "Headline: All tidy".
    QString text = removeMarks(line, u"*#`").trimmed();
    const QRegularExpressionMatch label = labelPattern().match(text);
    if (label.hasMatch() && label.capturedStart() == 0)
        text = trimBlanksAndTabs(QStringView(text).mid(label.capturedLength())).toString();
    // Tested after the label is cut off, so a line that holds nothing but "Verdict:" falls back
    // too.
    if (text.isEmpty())
        return fallback;
    const QString lower = text.toLower();
    if (HeuristicRules::containsAny(lower, kNavigationWords))
        return fallback;
    if (text.endsWith(u':'))
        return fallback;
    if (HeuristicRules::containsAny(lower, kPromptEchoes))
        return fallback;
    // Even a correct figure is rejected, since this function has no facts to compare it with.
    if (lineFigurePattern().match(lower).hasMatch())
        return fallback;
    return plainLanguage(text);
}

QString cleanModelAnswer(const QString &reply)
{
    QStringList kept;
    // Blank lines stay in the list as empty strings and turn into double spaces when joined; the
    // replacement further down shortens those.
    for (const QString &piece : reply.split(u'\n')) {
        const QString trimmed = trimBlanksAndTabs(piece).toString();
        if (!trimmed.toLower().startsWith(u"action:"_s))
            kept << trimmed;
    }
    QString text = kept.join(u' ');
    // Everything up to and including the first label goes, preamble too: "Sure. Answer: Yes"
    // leaves "Yes" once trimmed. The 7 is the length of "answer:".
    const qsizetype answer = text.indexOf(u"answer:"_s, 0, Qt::CaseInsensitive);
    if (answer >= 0)
        text = text.mid(answer + 7);
    text = removeMarks(text, u"*`#");
    // One left-to-right pass: three spaces become two.
    text.replace(u"  "_s, u" "_s);
    return plainLanguage(text.trimmed());
}

QSet<QString> numberTokens(const QString &text)
{
    QSet<QString> tokens;
    QString run;
    const QString withoutCommas = QString(text).remove(u',');
    // By code point, so numeric characters outside the basic plane count too.
    const QList<uint> codePoints = withoutCommas.toUcs4();
    for (const uint codePoint : codePoints) {
        if (QChar::isNumber(codePoint)) {
            const char32_t character = codePoint;
            run += QString::fromUcs4(&character, 1);
            continue;
        }
        if (!run.isEmpty())
            tokens.insert(run);
        run.clear();
    }
    // Stores a run that reaches the end of the text, as in "free 42", where no other character
    // follows to close it.
    if (!run.isEmpty())
        tokens.insert(run);
    return tokens;
}

bool inventsMacFigure(const QString &reply, const QString &facts)
{
    const QSet<QString> known = numberTokens(facts);
    // Commas are removed as in numberTokens, so "1,234 GB" is found as the single figure 1234.
    const QString text = QString(reply).remove(u',').toLower();
    QRegularExpressionMatchIterator matches = answerFigurePattern().globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        const QSet<QString> figure = numberTokens(match.captured(1));
        bool allKnown = true;
        for (const QString &token : figure)
            allKnown = allKnown && known.contains(token);
        // A known figure does not settle the reply, as a later one may still be invented.
        if (allKnown)
            continue;
        // The window is clamped to the text. An unknown figure with no phrase about this Mac
        // inside it is accepted as general talk.
        const qsizetype start = std::max<qsizetype>(0, match.capturedStart() - kWindowBefore);
        const qsizetype end = std::min<qsizetype>(text.size(), match.capturedEnd() + kWindowAfter);
        if (HeuristicRules::containsAny(QStringView(text).mid(start, end - start), kThisMacPhrases))
            return true;
    }
    return false;
}

} // namespace ModelReplyChecks
