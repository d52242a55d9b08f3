#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QFuture>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QUuid>

#include "Junk/JunkFilter.h"
#include "Junk/JunkItem.h"

class SentenceEmbedder;
struct JunkFilterReply;

// What smart find read out of a request: a category and a day filter when it named ones this
// program knows, and the remaining search words.
struct JunkSmartFind {
    std::optional<JunkFilter> filter;
    std::optional<JunkDateFilter> dateFilter;
    QString terms;
    bool operator==(const JunkSmartFind &) const = default;
};

// The search index beside the scrap store: the text read out of image scraps, kept in
// ~/.velmora/state/junk-search-index.json, and one sentence vector per scrap, in memory only.
// Lives on the main thread; recognition and file writes run on one serial worker that only
// receives copies. Embedding runs on the main thread.
class JunkSearchEngine final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(JunkSearchEngine)
public:
    // Reads the text of the picture file at `path` (empty: no picture), at most `maxChars`
    // user-perceived characters. Runs on the worker.
    using Recognizer = std::function<QString(const QString &path, int maxChars)>;
    using Embedder = std::shared_ptr<const SentenceEmbedder>;

    struct Options {
        QString sidecarPath;
        QString mediaDir;
        // The embedder to use; unset: the system's. One that has not read its data yet reads
        // it on the worker at the first scrap to embed (reindex() waits for it) or the first
        // search by meaning.
        std::optional<Embedder> embedder;
        Recognizer recognize;
        // ~/.velmora/state of the current home, the shared store's media folder, the system's
        // embedder and text recognition.
        static Options standard();
    };

    // The smart-find side of the assistant: whether the on-device model may be used, and
    // the model's reading of a request.
    struct SmartFilterModel {
        std::function<bool()> usable;
        std::function<QFuture<std::optional<JunkFilterReply>>(const QString &request)> ask;
        // The on-device model's; the assistant, which owns the model, defines it.
        static SmartFilterModel standard();
    };

    static constexpr int kMaxOCRChars = 2000;
    // A bigger index file is not read: it cannot be one this program wrote.
    static constexpr qint64 kMaxSidecarBytes = 64LL * 1024 * 1024;

    static JunkSearchEngine &shared();

    explicit JunkSearchEngine(Options options, QObject *parent = nullptr);
    ~JunkSearchEngine() override;

    int indexTick() const;
    int pending() const;
    bool indexing() const;
    // None where the system has none, or once its data proved unreadable.
    const SentenceEmbedder *embedder() const;
    // Whether the embedder's data is being read.
    bool embedderLoading() const;
    const QHash<QUuid, QString> &enriched() const;
    const QHash<QUuid, std::vector<float>> &vectors() const;

    // Brings the index in line with the store's list and starts a pass over the scraps that
    // lack data.
    void reindex(const QList<JunkItem> &items);
    // The scrap's text, file names and paths and recognised text, joined with spaces.
    QString searchText(const JunkItem &item) const;
    // Category, day, then keyword hits in list order and, when asked, meaning matches from
    // the most to the least similar.
    QList<JunkItem> matches(const QList<JunkItem> &items,
        JunkFilter filter,
        JunkDateFilter dateFilter,
        const QString &query,
        bool byMeaning,
        const QDateTime &now) const;

    static QFuture<std::optional<JunkSmartFind>> smartFilter(const QString &request);
    static QFuture<std::optional<JunkSmartFind>> smartFilter(const QString &request, const SmartFilterModel &model);
    // The first `limit` user-perceived characters of `text`.
    static QString firstGraphemes(const QString &text, int limit);

    // Waits at most `budgetMs` for the worker's queued work; true when all of it ran.
    bool waitForWorker(int budgetMs);

Q_SIGNALS:
    void indexTickChanged();
    void pendingChanged();
    // The embedder's data has been read, or proved unreadable (embedder() is then none).
    void embedderReady();

private:
    struct Row {
        QUuid id;
        QString version;
        QString text;
    };

    void loadSidecar();
    void saveSidecar();
    // Reads the embedder's data on the worker when not yet read, then signals embedderReady
    // and runs the reindex that waited for it.
    void loadEmbedder();
    static void writeSidecar(const QList<Row> &rows, const QString &path);
    bool textIsStale(const JunkItem &item) const;
    bool needsEnrichment(const JunkItem &item) const;
    void processNext(QList<JunkItem> queue);
    void applyRecognition(const JunkItem &item, const QString &version, const QString &text, QList<JunkItem> rest);
    void embed(const JunkItem &item);
    void setPending(int value);

    Options m_options;
    int m_indexTick = 0;
    int m_pending = 0;
    Embedder m_embedder;
    bool m_embedderLoading = false;
    std::optional<QList<JunkItem>> m_waitingForEmbedder;
    QHash<QUuid, QString> m_enriched;
    QHash<QUuid, QString> m_enrichedVersion;
    QHash<QUuid, std::vector<float>> m_vec;
    QThreadPool m_work;
    bool m_indexing = false;
    bool m_sidecarDirty = false;
};
