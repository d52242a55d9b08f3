/*
 * Keeps recognised picture text and sentence vectors per scrap and answers searches over them.
 * reindex() drops entries of scraps no longer listed and passes the ones lacking data to
 * processNext(), which handles one at a time: a picture with outdated text goes to the worker and
 * comes back through applyRecognition(), other scraps go straight to embed(). Recognised text is
 * loaded from the sidecar at construction and written back after a pass that changed it, while
 * vectors are rebuilt in each run. matches() filters first, then looks for keywords, then compares
 * vectors. Embedder loading, recognition and sidecar writes share one worker thread, so they run
 * one after another.
 */
#include "Junk/JunkSearchEngine.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>
#include <QTextBoundaryFinder>
#include <QtConcurrent/QtConcurrentRun>

#include "Platform/AtomicFile.h"
#include "Foundation/ThenWhileAlive.h"
#include "Junk/JunkFilterReply.h"
#include "Junk/JunkStore.h"
#include "Platform/SentenceEmbedder.h"
#include "Platform/SystemLog.h"
#include "Platform/TextRecognizer.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr auto kSidecarName = "junk-search-index.json"_L1;

void logLine(const QString &line)
{
    SystemLog::write(u"Junk search: "_s + line);
}

// A picture's text is tied to its thumbnail name: a different name makes the stored text stale. A
// scrap without a thumbnail has the empty version, which still compares equal once it is recorded.
QString versionOf(const JunkItem &item)
{
    return item.thumbFile.value_or(QString());
}

// Narrows the embedder's doubles to floats, as m_vec stores them; none is passed on when the
// embedder gives no vector. Scraps and queries both go through here, so the two sides of a
// comparison have the same form.
std::optional<std::vector<float>> vectorOf(const SentenceEmbedder &embedder, const QString &text)
{
    const auto vector = embedder.vector(text);
    if (!vector)
        return std::nullopt;
    std::vector<float> single(vector->size());
    std::transform(vector->begin(), vector->end(), single.begin(), [](double v) { return float(v); });
    return single;
}

} // namespace

JunkSearchEngine::Options JunkSearchEngine::Options::standard()
{
    Options options;
    const JunkStore &store = JunkStore::shared();
    options.sidecarPath = store.stateDir() + u'/' + kSidecarName;
    options.mediaDir = store.mediaDir();
    // One recognition engine, made on the worker at its first picture and used only there.
    auto engine = std::make_shared<std::unique_ptr<TextRecognizer>>();
    options.recognize = [engine](const QString &path, int maxChars) {
        if (path.isEmpty())
            return QString();
        // A failed creation leaves the pointer null, so the next picture tries again; until one
        // succeeds, pictures yield empty text.
        if (!*engine)
            *engine = TextRecognizer::create();
        if (!*engine)
            return QString();
        return firstGraphemes((*engine)->recognizeFile(path), maxChars);
    };
    return options;
}

JunkSearchEngine &JunkSearchEngine::shared()
{
    // Never deleted, so the destructor's unbounded wait does not run for this instance;
    // waitForWorker() is the wait with a limit.
    static JunkSearchEngine *const engine = new JunkSearchEngine(Options::standard());
    return *engine;
}

// An `embedder` option that is set but null differs from an unset one: it means no embedder, and
// search stays with keywords. The sidecar is read last, before a caller can ask for a reindex, so
// pictures it covers are not recognised again.
JunkSearchEngine::JunkSearchEngine(Options options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
{
    m_work.setObjectName(u"com.velmora.junk.index"_s);
    m_work.setMaxThreadCount(1);
    // A negative expiry keeps the idle thread from timing out between jobs. It is set before the
    // first job because it applies to threads started afterwards.
    m_work.setExpiryTimeout(-1);
    // The system's embedder reads its data at the first scrap or search that needs it.
    m_embedder = m_options.embedder ? *m_options.embedder : SentenceEmbedder::shared();
    loadSidecar();
}

JunkSearchEngine::~JunkSearchEngine()
{
    // Lets a queued sidecar write finish, however long it takes.
    m_work.waitForDone();
}

int JunkSearchEngine::indexTick() const
{
    return m_indexTick;
}

int JunkSearchEngine::pending() const
{
    return m_pending;
}

bool JunkSearchEngine::indexing() const
{
    return m_indexing;
}

const SentenceEmbedder *JunkSearchEngine::embedder() const
{
    return m_embedder.get();
}

bool JunkSearchEngine::embedderLoading() const
{
    return m_embedderLoading;
}

const QHash<QUuid, QString> &JunkSearchEngine::enriched() const
{
    return m_enriched;
}

const QHash<QUuid, std::vector<float>> &JunkSearchEngine::vectors() const
{
    return m_vec;
}

bool JunkSearchEngine::waitForWorker(int budgetMs)
{
    return m_work.waitForDone(budgetMs);
}

void JunkSearchEngine::loadEmbedder()
{
    // Nothing to do while a read is running, without an embedder, or once the data is in, so
    // callers need not check first.
    if (m_embedderLoading || !m_embedder || m_embedder->loaded())
        return;
    m_embedderLoading = true;
    // The job holds its own shared pointer, so the embedder outlives the read even if m_embedder
    // is reset meanwhile.
    thenWhileAlive(QtConcurrent::run(&m_work, [embedder = m_embedder] { return embedder->load(); }), this,
        [this](bool readable) {
            // Cleared before the waiting reindex below, which would otherwise see a load in
            // progress and park its list again.
            m_embedderLoading = false;
            if (!readable)
                m_embedder.reset();
            Q_EMIT embedderReady();
            if (m_waitingForEmbedder) {
                // Taken out before the call, so the parked list is used once. The reindex also
                // runs when the data proved unreadable: pictures still get their text recognised,
                // just no vectors.
                const QList<JunkItem> items = *std::exchange(m_waitingForEmbedder, std::nullopt);
                reindex(items);
            }
        });
}

void JunkSearchEngine::setPending(int value)
{
    // The count can be reset by a reindex() in the middle of a pass while the pass keeps counting
    // down, so it is held at 0 or above.
    value = std::max(value, 0);
    if (value == m_pending)
        return;
    m_pending = value;
    Q_EMIT pendingChanged();
}

void JunkSearchEngine::loadSidecar()
{
    const QFileInfo info(m_options.sidecarPath);
    // The size is checked before reading, so an oversized file never reaches memory.
    if (!info.isFile() || info.size() > kMaxSidecarBytes)
        return;
    QFile file(m_options.sidecarPath);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = file.readAll();
    // With exceptions turned off, malformed JSON gives a discarded value, which is not an array
    // and ends the load at the next check.
    const nlohmann::json document = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (!document.is_array())
        return;
    // Rows are gathered first and applied after the whole file has passed: one malformed row
    // leaves the index empty instead of half filled, and the pictures are recognised anew.
    QList<Row> rows;
    for (const nlohmann::json &row : document) {
        if (!row.is_object())
            return;
        const auto id = row.find("id");
        const auto version = row.find("v");
        const auto text = row.find("t");
        if (id == row.end() || version == row.end() || text == row.end() || !id->is_string() || !version->is_string()
            || !text->is_string())
            return;
        const auto uuid = JunkItem::idFromText(QString::fromStdString(id->get<std::string>()));
        if (!uuid)
            return;
        rows.append(Row { *uuid, QString::fromStdString(version->get<std::string>()),
            QString::fromStdString(text->get<std::string>()) });
    }
    for (const Row &row : rows) {
        // An empty result is not taken over, version included, so textIsStale() holds for that
        // picture and recognition gets another try in this run.
        if (row.text.isEmpty())
            continue;
        m_enriched.insert(row.id, row.text);
        m_enrichedVersion.insert(row.id, row.version);
    }
}

void JunkSearchEngine::saveSidecar()
{
    // Cleared as the snapshot is taken on the main thread; a change after this point sets it again
    // and leads to another save. The worker gets the copied rows, never the live hashes.
    m_sidecarDirty = false;
    QList<Row> rows;
    for (auto it = m_enriched.cbegin(); it != m_enriched.cend(); ++it)
        rows.append(Row { it.key(), m_enrichedVersion.value(it.key()), it.value() });
    (void)QtConcurrent::run(&m_work, [rows = std::move(rows), path = m_options.sidecarPath] { writeSidecar(rows, path); });
}

void JunkSearchEngine::writeSidecar(const QList<Row> &rows, const QString &path)
{
    nlohmann::json document = nlohmann::json::array();
    for (const Row &row : rows) {
        // The id is written in the form JunkItem::idFromText() accepts, since loadSidecar()
        // rejects the whole file over one id it cannot read.
        document.push_back({ { "id", JunkItem::idText(row.id).toStdString() }, { "v", row.version.toStdString() },
            { "t", row.text.toStdString() } });
    }
    std::string encoded;
    try {
        // Recognised text is valid UTF-16 turned to UTF-8; replace rather than throw on any
        // stray byte.
        encoded = document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    } catch (const nlohmann::json::exception &) {
        return;
    }
    const auto written = AtomicFile::write(path, QByteArray::fromStdString(encoded));
    if (!written)
        logLine(u"cannot write the index file: %1"_s.arg(written.error().description()));
}

bool JunkSearchEngine::textIsStale(const JunkItem &item) const
{
    if (item.kind != JunkKind::Image)
        return false;
    // The version decides, not the text: a picture in which nothing was recognised has an entry
    // with empty text and still counts as done for this run.
    const auto found = m_enrichedVersion.constFind(item.id);
    return found == m_enrichedVersion.cend() || *found != versionOf(item);
}

bool JunkSearchEngine::needsEnrichment(const JunkItem &item) const
{
    // Vectors are not in the sidecar, so after a start even a picture with current text is queued,
    // but processNext() then only embeds it and skips recognition.
    return textIsStale(item) || !m_vec.contains(item.id);
}

void JunkSearchEngine::reindex(const QList<JunkItem> &items)
{
    // Only the latest list is kept while the embedder loads; it replaces an earlier one and is
    // worked through when loadEmbedder() finishes.
    if (m_embedderLoading) {
        m_waitingForEmbedder = items;
        return;
    }
    QSet<QUuid> ids;
    for (const JunkItem &item : items)
        ids.insert(item.id);
    bool dropped = false;
    for (auto it = m_enriched.begin(); it != m_enriched.end();) {
        if (!ids.contains(it.key())) {
            // Text and version are removed together, since a version left alone would make
            // textIsStale() report text that is gone as current.
            m_enrichedVersion.remove(it.key());
            it = m_enriched.erase(it);
            dropped = true;
        } else {
            ++it;
        }
    }
    if (dropped)
        m_sidecarDirty = true;
    for (auto it = m_vec.begin(); it != m_vec.end();) {
        if (!ids.contains(it.key()))
            it = m_vec.erase(it);
        else
            ++it;
    }
    QList<JunkItem> queue;
    for (const JunkItem &item : items) {
        if (needsEnrichment(item))
            queue.append(item);
    }
    // Set before the possible wait for the embedder, so the count already shows the work ahead.
    setPending(int(queue.size()));
    // An empty queue does not trigger the load, so the embedder's data stays unread until there is
    // something to embed.
    if (!queue.isEmpty() && m_embedder && !m_embedder->loaded()) {
        m_waitingForEmbedder = items;
        loadEmbedder();
        return;
    }
    // One pass at a time: a second chain of processNext() calls would interleave with the running
    // one.
    if (m_indexing)
        return;
    if (!queue.isEmpty()) {
        m_indexing = true;
        processNext(std::move(queue));
    } else if (m_sidecarDirty) {
        // With no pass to run, dropped entries would otherwise remain in the file, as
        // processNext() saves at the end of a pass.
        saveSidecar();
    }
}

// Takes the first scrap and schedules itself with the rest through the event loop. The main thread
// can thus serve other events between two embeddings, and a long queue does not deepen the call
// stack.
void JunkSearchEngine::processNext(QList<JunkItem> queue)
{
    if (queue.isEmpty()) {
        m_indexing = false;
        // Set outright, because a reindex() during the pass may have put a count here that the
        // pass did not work through.
        setPending(0);
        if (m_sidecarDirty)
            saveSidecar();
        return;
    }
    const JunkItem item = queue.takeFirst();
    if (textIsStale(item)) {
        // Fixed before recognition starts: if the scrap gets a new thumbnail meanwhile, the
        // recorded version no longer matches and the next reindex() reads the picture again.
        const QString version = versionOf(item);
        // Names from the store file never lead out of the media folder.
        auto mediaPath = [this](const std::optional<QString> &name) {
            // A missing or refused name gives an empty path, which the recogniser takes as no
            // picture.
            return name && JunkStore::isPlainMediaName(*name) ? m_options.mediaDir + u'/' + *name : QString();
        };
        const QString path = mediaPath(item.thumbFile);
        // The full picture reads far better than the thumbnail; the version stays the
        // thumbnail's name.
        const QString full = mediaPath(item.mediaFile);
        const QString source = !full.isEmpty() && QFileInfo(full).isFile() ? full : path;
        thenWhileAlive(QtConcurrent::run(&m_work,
                           [recognize = m_options.recognize, source] {
                               return recognize ? recognize(source, kMaxOCRChars) : QString();
                           }),
            this, [this, item, version, rest = std::move(queue)](QString text) mutable {
                applyRecognition(item, version, text, std::move(rest));
            });
        return;
    }
    embed(item);
    setPending(m_pending - 1);
    QMetaObject::invokeMethod(
        this, [this, rest = std::move(queue)]() mutable { processNext(std::move(rest)); }, Qt::QueuedConnection);
}

void JunkSearchEngine::applyRecognition(
    const JunkItem &item, const QString &version, const QString &text, QList<JunkItem> rest)
{
    // Stored before embed(), which reads the recognised text back through searchText(); the other
    // way round, the vector would lack it.
    m_enriched.insert(item.id, text);
    m_enrichedVersion.insert(item.id, version);
    m_sidecarDirty = true;
    embed(item);
    ++m_indexTick;
    Q_EMIT indexTickChanged();
    setPending(m_pending - 1);
    QMetaObject::invokeMethod(
        this, [this, rest = std::move(rest)]() mutable { processNext(std::move(rest)); }, Qt::QueuedConnection);
}

void JunkSearchEngine::embed(const JunkItem &item)
{
    if (!m_embedder)
        return;
    // Lowered like the query in matches(); both sides must be treated alike for their vectors to
    // be comparable.
    const QString text = searchText(item).toLower();
    if (text.isEmpty())
        return;
    if (auto vector = vectorOf(*m_embedder, text))
        m_vec.insert(item.id, std::move(*vector));
}

QString JunkSearchEngine::searchText(const JunkItem &item) const
{
    // For the text "Invoice", the name "a.pdf" and the path "/tmp/a.pdf" the result is "Invoice
    // a.pdf /tmp/a.pdf". Keyword search looks in this joined string, so "invoice a.pdf" matches
    // across two pieces.
    QStringList pieces { item.plainText };
    if (item.fileRefName && !item.fileRefName->isEmpty())
        pieces.append(*item.fileRefName);
    if (item.fileRefPath && !item.fileRefPath->isEmpty())
        pieces.append(*item.fileRefPath);
    if (item.files) {
        for (const JunkFile &file : *item.files) {
            pieces.append(file.name);
            pieces.append(file.path);
        }
    }
    const QString recognised = m_enriched.value(item.id);
    if (!recognised.isEmpty())
        pieces.append(recognised);
    return pieces.join(u' ');
}

QList<JunkItem> JunkSearchEngine::matches(const QList<JunkItem> &items,
    JunkFilter filter,
    JunkDateFilter dateFilter,
    const QString &query,
    bool byMeaning,
    const QDateTime &now) const
{
    QList<JunkItem> candidates;
    for (const JunkItem &item : items) {
        if (junkFilterMatches(filter, item) && junkDateFilterMatches(dateFilter, item, now))
            candidates.append(item);
    }
    const QString trimmed = query.trimmed();
    // A blank query skips both searches and returns what the filters let through, in list order.
    if (trimmed.isEmpty())
        return candidates;
    const QString lowered = trimmed.toLower();
    QList<JunkItem> hits;
    // Remembers the keyword hits, so the meaning search cannot list the same scrap twice.
    QSet<QUuid> hitIDs;
    for (const JunkItem &item : candidates) {
        if (searchText(item).toLower().contains(lowered)) {
            hits.append(item);
            hitIDs.insert(item.id);
        }
    }
    if (!byMeaning || !m_embedder)
        return hits;
    if (!m_embedder->loaded()) {
        // The first search by meaning reads the embedder's data on the worker; embedderReady
        // then asks for the results again. Until then the keyword hits stand.
        const_cast<JunkSearchEngine *>(this)->loadEmbedder();
        return hits;
    }
    const auto queryVector = vectorOf(*m_embedder, lowered);
    if (!queryVector || queryVector->empty())
        return hits;
    float queryNorm = 0;
    for (const float v : *queryVector)
        queryNorm += v * v;
    queryNorm = std::sqrt(queryNorm);
    const float cut = m_embedder->relatedCut();
    // Points into `candidates`, which must stay unchanged until the hits are copied out below.
    struct Candidate {
        const JunkItem *item;
        float similarity;
    };
    std::vector<Candidate> meaning;
    for (const JunkItem &item : candidates) {
        if (hitIDs.contains(item.id))
            continue;
        const auto found = m_vec.constFind(item.id);
        // Scraps not embedded yet are passed over, as are vectors of another length, which the
        // index loop below could not pair with the query's.
        if (found == m_vec.cend() || found->size() != queryVector->size())
            continue;
        float dot = 0;
        float norm = 0;
        for (size_t i = 0; i < found->size(); ++i) {
            dot += (*queryVector)[i] * (*found)[i];
            norm += (*found)[i] * (*found)[i];
        }
        const float divisor = queryNorm * std::sqrt(norm);
        // Written as a negation so that a zero vector and a NaN are both skipped before the
        // division.
        if (!(divisor > 0))
            continue;
        // Cosine similarity: for the query (3, 4) and a scrap (4, 3) the dot product is 24 and
        // both lengths are 5, giving 24 / 25 = 0.96.
        const float similarity = dot / divisor;
        if (similarity > cut)
            meaning.push_back({ &item, similarity });
    }
    // Stable, so equally similar scraps keep their list order.
    std::stable_sort(meaning.begin(), meaning.end(),
        [](const Candidate &a, const Candidate &b) { return a.similarity > b.similarity; });
    for (const Candidate &candidate : meaning)
        hits.append(*candidate.item);
    return hits;
}

QFuture<std::optional<JunkSmartFind>> JunkSearchEngine::smartFilter(const QString &request)
{
    return smartFilter(request, SmartFilterModel::standard());
}

QFuture<std::optional<JunkSmartFind>> JunkSearchEngine::smartFilter(const QString &request, const SmartFilterModel &model)
{
    // Empty functions are ruled out first, since calling one would throw. The caller gets a
    // finished future holding none, the same answer as for a request the model could not read.
    if (!model.usable || !model.usable() || !model.ask)
        return QtFuture::makeReadyFuture(std::optional<JunkSmartFind>());
    // On the main thread, through the relay, which outlives any caller.
    return thenWhileAliveResult(model.ask(request),
        ThenWhileAliveDetail::relay(),
        [request](std::optional<JunkFilterReply> reply) -> std::optional<JunkSmartFind> {
            if (!reply)
                return std::nullopt;
            JunkSmartFind find { junkFilterFromRawValue(reply->category, Qt::CaseInsensitive),
                junkDateFilterFromRawValue(reply->date, Qt::CaseInsensitive),
                reply->terms.trimmed() };
            // A reply without a known filter that merely echoes the request adds nothing to a
            // plain search. For "red shoes", the terms "Red Shoes" alone give none; together with
            // a recognised day filter they are kept.
            if (!find.filter && !find.dateFilter && (find.terms.isEmpty() || find.terms.toLower() == request.toLower()))
                return std::nullopt;
            return find;
        });
}

QString JunkSearchEngine::firstGraphemes(const QString &text, int limit)
{
    // A grapheme takes at least one UTF-16 unit, so a text with no more units than `limit` cannot
    // hold too many and needs no scan.
    if (text.size() <= limit)
        return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    qsizetype at = 0;
    // Cuts at grapheme boundaries, so a letter keeps its combining marks. With limit 2, "e" plus a
    // combining accent, "x" and "y" have boundaries at 2, 3 and 4; the cut falls at 3, after "x".
    while (count < limit) {
        const qsizetype next = finder.toNextBoundary();
        // The text ran out before the limit, which happens when its graphemes span several units.
        if (next < 0)
            return text;
        at = next;
        ++count;
    }
    return text.left(at);
}
