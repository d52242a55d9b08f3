#pragma once

#include <optional>

#include <QList>
#include <QSet>
#include <QString>

// The user manual (USER-MANUAL.md among the bundle's resources) as keyword sections that a
// question can be matched against without a language model: a strong match gets a digest of
// at most two sentences of its section. The same sections give the knowledge index its
// manual passages. Immutable once loaded; any thread.
class ManualKnowledge
{
public:
    struct Section {
        // The heading without its leading "#" marks and spaces; never empty.
        QString title;
        // The lines up to the next heading, trimmed; never empty.
        QString body;
        // The keywords of the title, a space and the body.
        QSet<QString> keywords;
    };

    // The bundle's manual, read once on first use from any thread.
    static const ManualKnowledge &shared();
    // The manual at `path`; no sections when it is missing, unreadable or not UTF-8.
    static ManualKnowledge fromFile(const QString &path);
    explicit ManualKnowledge(QList<Section> sections = {});

    const QList<Section> &sections() const;

    // The digest of the best section when it scores at least 4 and its title holds a word of
    // the question; none otherwise.
    std::optional<QString> answer(const QString &question) const;

    // A line beginning with "#" starts a section of any level; lines above the first heading
    // and headings without a body form none.
    static QList<Section> parse(const QString &text);
    // The lowercased letter words of three or more characters that are not stop words.
    static QSet<QString> keywords(const QString &text);
    // At most two sentences of `body`, without code fences, tables, images, quotations and
    // headings; empty when nothing is left. Sentences end at every ".".
    static QString summary(const QString &body);
    // A sentence the digest leaves out: revision and changelog talk, internal notes, versions.
    static bool isNoiseSentence(const QString &sentence);
    // The 49 words that are never keywords.
    static const QSet<QString> &stopWords();

private:
    QList<Section> m_sections;
};
