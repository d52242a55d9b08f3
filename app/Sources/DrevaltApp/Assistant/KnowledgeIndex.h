#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <QList>
#include <QString>
#include <QStringList>

#include "Assistant/SimpleActionID.h"

class ManualKnowledge;
class SentenceEmbedder;

// The assistant's semantic memory of the product: intent phrases that point to an action,
// passages that ground an answer, and stored answers keyed by their questions, each with a
// sentence vector, filled once per process from the built-in tables, the manual's sections
// and the bundle's ASSISTANT-QA.md. Lookups score by cosine similarity and scan linearly.
//
// One lock guards the lists and the build's flags; embedding and scoring run outside it. The
// build runs on a worker, never the main thread, at the first question: the embedder reads its
// data then. Until the build has published its lists every lookup sees an empty index. Without
// an embedder the index stays empty.
class KnowledgeIndex final
{
public:
    struct Doc {
        QString text;
        std::optional<SimpleActionID> action;
        std::vector<double> vector;
    };
    // A stored answer: `text` is the answer as shown, `vector` that of one of its questions.
    using QADoc = Doc;

    // One entry of the question-and-answer file.
    struct QAEntry {
        // At least one, each longer than two characters.
        QStringList questions;
        QString answer;
        std::optional<SimpleActionID> action;

        bool operator==(const QAEntry &) const = default;
    };

    struct Answer {
        QString text;
        std::optional<SimpleActionID> action;

        bool operator==(const Answer &) const = default;
    };

    // A record with its similarity to a question, for the tool that shows the scores.
    struct Scored {
        QString text;
        std::optional<SimpleActionID> action;
        double score = -1;
    };

    // Where the index takes its manual and question-and-answer file from.
    struct Sources {
        // Null: no manual passages.
        const ManualKnowledge *manual = nullptr;
        QString questionsPath;
    };

    // The process's index over SentenceEmbedder::shared(), the bundle's manual and its
    // ASSISTANT-QA.md. Its first build() loads the embedder.
    static KnowledgeIndex &shared();

    // `embedder` may be null: then nothing is ever indexed.
    KnowledgeIndex(std::shared_ptr<const SentenceEmbedder> embedder, Sources sources);
    KnowledgeIndex(const KnowledgeIndex &) = delete;
    KnowledgeIndex &operator=(const KnowledgeIndex &) = delete;

    // Fills the lists on the first call; a later call returns once the first has ended, so a
    // lookup after it sees the whole index. Any thread but the main one. A build still running
    // when the application object goes stops there and leaves the lists empty.
    void build();
    // Whether a build has been started.
    bool buildStarted() const;

    // The action of the most similar intent when its similarity reaches `threshold`.
    std::optional<SimpleActionID> matchIntent(const QString &text, double threshold) const;
    // The texts of at most `k` most similar passages that reach `minScore`, best first.
    QStringList topPassages(const QString &text, int k, double minScore) const;
    // The most similar stored answer when its similarity reaches `minScore`.
    std::optional<Answer> bestAnswer(const QString &text, double minScore) const;

    // The same lookups with their scores, before any threshold.
    std::optional<Scored> bestIntent(const QString &text) const;
    std::optional<Scored> bestStoredAnswer(const QString &text) const;
    // Every passage, best first; equal scores keep their list order.
    QList<Scored> rankedPassages(const QString &text) const;

    // The embedder the index was made with; null when there is none.
    const SentenceEmbedder *embedder() const;

    // The bundle's question-and-answer file, and any such file: "**Q.**" question lines
    // (alternatives split at " / "), "**A.**" answer lines and "**→**" action lines that end
    // an entry; every other line is ignored. Missing, unreadable or not UTF-8: no entries.
    static QList<QAEntry> loadQA();
    static QList<QAEntry> loadQA(const QString &path);
    static QList<QAEntry> parseQA(const QString &text);
    // The first word of `text` that is an action's keyword, in any case.
    static std::optional<SimpleActionID> parseAction(const std::optional<QString> &text);
    // The answer without Markdown marks and braced placeholders, for use as a passage.
    static QString plainAnswer(const QString &answer);
    // Cosine similarity; -1 for vectors of unequal length, empty ones or a zero norm.
    static double similarity(const std::vector<double> &a, const std::vector<double> &b);

    // The built-in intent phrases, group by group, and the 15 built-in passages.
    static const QList<std::pair<SimpleActionID, QStringList>> &builtInIntents();
    static const QList<std::pair<std::optional<SimpleActionID>, QString>> &builtInPassages();

private:
    std::optional<std::vector<double>> vectorOf(const QString &text) const;
    // The best record of `docs` for the query vector: strictly greater scores win.
    static std::optional<Scored> best(const QList<Doc> &docs, const std::vector<double> &query);
    QList<Doc> copyOf(const QList<Doc> &list) const;

    const std::shared_ptr<const SentenceEmbedder> m_embedder;
    const Sources m_sources;
    mutable std::mutex m_lock;
    QList<Doc> m_intents;
    QList<Doc> m_passages;
    QList<QADoc> m_qa;
    bool m_built = false;
    bool m_buildEnded = false;
    std::condition_variable m_buildEnd;
};
