/*
 * Holds what a scrap window shows: the search and filters, the lightbox, the open editor and the
 * indexing state. Views read it through getters that compute from the store on demand, and redraw
 * on the single changed() signal. User actions enter through setters, while store and engine
 * signals enter through handlers that bring dependent state back in line before signalling.
 * Methods that alter several fields write them directly and signal once at the end, so a listener
 * does not see a half-made change.
 */
#include "JunkWindow/JunkWindowState.h"

#include <algorithm>

#include "Foundation/ThenWhileAlive.h"
#include "Junk/JunkStore.h"
#include "Platform/UserDefaults.h"

using namespace Qt::StringLiterals;

namespace
{

// None both for an absent id and for one not in the list, so callers need not tell the two apart.
std::optional<int> positionOf(const QList<JunkItem> &items, const std::optional<QUuid> &id)
{
    if (!id)
        return std::nullopt;
    for (int i = 0; i < items.size(); ++i) {
        if (items.at(i).id == *id)
            return i;
    }
    return std::nullopt;
}

QSet<QUuid> idsOf(const QList<JunkItem> &items)
{
    QSet<QUuid> ids;
    ids.reserve(items.size());
    for (const JunkItem &item : items)
        ids.insert(item.id);
    return ids;
}

// The chip text of a category, lower-cased as the empty state names it.
QString categoryWord(JunkFilter filter)
{
    return rawValueOf(filter);
}

} // namespace

JunkWindowState::JunkWindowState(bool handlesStoreRequests, Services services, QObject *parent)
    : QObject(parent)
    , m_handlesStoreRequests(handlesStoreRequests)
    , m_services(std::move(services))
{
    if (!m_services.clock)
        m_services.clock = [] { return QDateTime::currentDateTime(); };
    if (!m_services.defaults)
        m_services.defaults = &UserDefaults::shared();
    m_now = m_services.clock();
    // Taken as already known, so only a later arrival or departure makes storeChanged() ask for a
    // new index.
    m_indexedIDs = idsOf(m_services.store->items());
    connect(m_services.store, &JunkStore::itemsChanged, this, &JunkWindowState::storeChanged);
    connect(m_services.store, &JunkStore::previewRequestIDChanged, this, &JunkWindowState::handlePreviewRequest);
    connect(m_services.store, &JunkStore::composeRequestIDChanged, this, &JunkWindowState::handleComposeRequest);
    if (m_services.engine) {
        // Seeded from the running state, so a pass already under way is not announced as a new
        // one.
        m_shownIndexing = m_services.engine->pending() >= 1;
        connect(m_services.engine, &JunkSearchEngine::indexTickChanged, this, &JunkWindowState::changed);
        connect(m_services.engine, &JunkSearchEngine::pendingChanged, this, &JunkWindowState::pendingChanged);
        connect(m_services.engine, &JunkSearchEngine::embedderReady, this, &JunkWindowState::changed);
    }
}

// Signals only on a real change, so setting a field to the value it holds causes no redraw.
template<typename T> void JunkWindowState::assign(T &field, const T &value)
{
    if (field == value)
        return;
    field = value;
    Q_EMIT changed();
}

bool JunkWindowState::handlesStoreRequests() const
{
    return m_handlesStoreRequests;
}

QString JunkWindowState::query() const
{
    return m_query;
}

void JunkWindowState::setQuery(const QString &query)
{
    assign(m_query, query);
}

JunkFilter JunkWindowState::filter() const
{
    return m_filter;
}

void JunkWindowState::setFilter(JunkFilter filter)
{
    assign(m_filter, filter);
}

JunkDateFilter JunkWindowState::dateFilter() const
{
    return m_dateFilter;
}

void JunkWindowState::setDateFilter(JunkDateFilter filter)
{
    assign(m_dateFilter, filter);
}

std::optional<JunkColor> JunkWindowState::colorFilter() const
{
    return m_colorFilter;
}

void JunkWindowState::setColorFilter(const std::optional<JunkColor> &color)
{
    assign(m_colorFilter, color);
}

// Picking the colour already chosen clears the filter; another colour replaces it.
void JunkWindowState::toggleColorFilter(JunkColor color)
{
    setColorFilter(m_colorFilter == color ? std::nullopt : std::optional(color));
}

std::optional<QString> JunkWindowState::deviceFilter() const
{
    return m_deviceFilter;
}

void JunkWindowState::setDeviceFilter(const std::optional<QString> &device)
{
    assign(m_deviceFilter, device);
}

void JunkWindowState::chooseDevice(const QString &device)
{
    setDeviceFilter(m_deviceFilter == device ? std::nullopt : std::optional(device));
}

QDateTime JunkWindowState::now() const
{
    return m_now;
}

bool JunkWindowState::isComposing() const
{
    return m_isComposing;
}

void JunkWindowState::setComposing(bool composing)
{
    assign(m_isComposing, composing);
}

bool JunkWindowState::confirmClearAll() const
{
    return m_confirmClearAll;
}

void JunkWindowState::setConfirmClearAll(bool shown)
{
    assign(m_confirmClearAll, shown);
}

// Runs in two stages: the engine applies category, date and query, then colour and device are
// narrowed here, keeping the engine's order. Without an engine the first stage passes the whole
// store on. The list is worked out anew on each call, so a caller that needs it more than once
// should keep its copy.
QList<JunkItem> JunkWindowState::visibleItems() const
{
    const QList<JunkItem> &all = m_services.store->items();
    QList<JunkItem> found;
    if (m_services.engine)
        found = m_services.engine->matches(all, m_filter, m_dateFilter, m_query, smartActive(), m_now);
    else
        found = all;
    QList<JunkItem> shown;
    shown.reserve(found.size());
    for (const JunkItem &item : std::as_const(found)) {
        if (m_colorFilter && item.color != m_colorFilter)
            continue;
        // A scrap without an origin differs from any chosen device, so it is hidden while a device
        // filter is set.
        if (m_deviceFilter && item.origin != m_deviceFilter)
            continue;
        shown.append(item);
    }
    return shown;
}

// Counts over the whole store, not the visible scraps, so choosing one filter does not remove the
// other colours from the list. The order is that of allJunkColors().
QList<JunkColor> JunkWindowState::presentColors() const
{
    QList<JunkColor> present;
    for (JunkColor color : allJunkColors()) {
        if (colorCount(color) > 0)
            present.append(color);
    }
    return present;
}

// Each named device once, sorted so that the list does not shift with the order of the scraps.
// storeChanged() also uses it to tell whether the filtered device still has any.
QStringList JunkWindowState::presentDevices() const
{
    QStringList devices;
    for (const JunkItem &item : m_services.store->items()) {
        if (item.origin && !item.origin->isEmpty() && !devices.contains(*item.origin))
            devices.append(*item.origin);
    }
    std::sort(devices.begin(), devices.end());
    return devices;
}

int JunkWindowState::categoryCount(JunkFilter filter) const
{
    const QList<JunkItem> &items = m_services.store->items();
    return int(std::count_if(
        items.cbegin(), items.cend(), [filter](const JunkItem &item) { return junkFilterMatches(filter, item); }));
}

int JunkWindowState::colorCount(JunkColor color) const
{
    const QList<JunkItem> &items = m_services.store->items();
    return int(std::count_if(items.cbegin(), items.cend(), [color](const JunkItem &item) { return item.color == color; }));
}

int JunkWindowState::itemCount() const
{
    return int(m_services.store->items().size());
}

JunkTTL JunkWindowState::defaultJunkTTL()
{
    return JunkTTL::defaultLifetime();
}

// On until the user turns it off: a missing setting reads as true.
bool JunkWindowState::smartSearch() const
{
    return m_services.defaults->value(QString::fromLatin1(kSmartSearchKey), true).toBool();
}

// The setting lives in the defaults and not in a field, so assign() cannot notice the change and
// the signal is sent by hand.
void JunkWindowState::toggleSmartFind()
{
    m_services.defaults->setValue(QString::fromLatin1(kSmartSearchKey), !smartSearch());
    Q_EMIT changed();
}

// A supplied check overrides the engine's own answer; with neither, there is no embedder.
bool JunkWindowState::hasEmbedder() const
{
    if (m_services.hasEmbedder)
        return m_services.hasEmbedder();
    return m_services.engine && m_services.engine->embedder();
}

// The first test guards against an empty function, which would throw when called.
bool JunkWindowState::modelReady() const
{
    return m_services.model.usable && m_services.model.usable();
}

bool JunkWindowState::smartActive() const
{
    // The user's setting and the means to carry it out are separate: with the setting on but no
    // embedder, search still counts as off.
    return smartSearch() && hasEmbedder();
}

// The model matters only once smart search is active: Gradient with a usable model, Accent with
// the embedder alone.
JunkWindowState::SmartFindStyle JunkWindowState::smartFindStyle() const
{
    if (!smartActive())
        return SmartFindStyle::Secondary;
    return modelReady() ? SmartFindStyle::Gradient : SmartFindStyle::Accent;
}

QString JunkWindowState::smartFindSymbol() const
{
    return modelReady() ? u"apple.intelligence"_s : u"sparkles"_s;
}

QString JunkWindowState::smartFindSubtitle() const
{
    if (!smartActive())
        return u"Off · exact match"_s;
    return modelReady() ? u"Powered by Apple Intelligence"_s : u"On-device search"_s;
}

QString JunkWindowState::smartFindHelp() const
{
    if (smartActive())
        return u"Apple Intelligence is finding scraps by meaning — and reading the text inside images — entirely on your Mac. Click to turn off."_s;
    return u"Turn on Apple Intelligence to search by meaning and find text inside images."_s;
}

// Dimmed to 0.6 only while scraps await indexing and smart search is active.
double JunkWindowState::smartFindOpacity() const
{
    const bool indexing = m_services.engine && m_services.engine->pending() >= 1;
    return smartActive() && indexing ? 0.6 : 1.0;
}

QString JunkWindowState::searchPlaceholder() const
{
    return smartActive() ? u"Search — by words, or what an image shows…"_s : u"Search scraps…"_s;
}

// True means the request was handed to the model, not that an answer came. Trimming comes first,
// so “cats ” has no space left and is refused, while “red car” goes through.
bool JunkWindowState::submitSearch()
{
    const QString request = m_query.trimmed();
    // The embedder is not asked here: the model can read a request without one.
    if (!smartSearch() || !modelReady() || request.size() <= 2 || !request.contains(u' '))
        return false;
    // Earlier answers are not cancelled: each applies when it arrives.
    thenWhileAlive(JunkSearchEngine::smartFilter(request, m_services.model), this,
        [this](std::optional<JunkSmartFind> find) {
            if (find)
                applySmartFind(*find);
        });
    return true;
}

// A category or date the answer leaves out keeps its present value, but the query is always
// replaced, even by empty terms. Calling the setters instead would signal up to three times.
void JunkWindowState::applySmartFind(const JunkSmartFind &find)
{
    if (find.filter)
        m_filter = *find.filter;
    if (find.dateFilter)
        m_dateFilter = *find.dateFilter;
    m_query = find.terms;
    Q_EMIT changed();
}

std::optional<QUuid> JunkWindowState::lightboxID() const
{
    return m_lightboxID;
}

std::optional<QUuid> JunkWindowState::reopenLightboxID() const
{
    return m_reopenLightboxID;
}

// None also while a lightbox scrap is set but hidden by the filters, so this does not tell whether
// a lightbox is open.
std::optional<int> JunkWindowState::lightboxPosition() const
{
    return positionOf(visibleItems(), m_lightboxID);
}

// Falls back to the last known position when the scrap is no longer visible. Reading refreshes
// that memory, although the method is const.
int JunkWindowState::lightboxIndex() const
{
    if (const std::optional<int> found = lightboxPosition())
        m_lastLightboxIndex = *found;
    return m_lastLightboxIndex;
}

void JunkWindowState::setLightboxIndex(int index)
{
    const QList<JunkItem> shown = visibleItems();
    // An index out of range is ignored, leaving the lightbox where it was.
    if (index < 0 || index >= shown.size())
        return;
    m_lastLightboxIndex = index;
    assign(m_lightboxID, std::optional(shown.at(index).id));
}

void JunkWindowState::openLightbox(const JunkItem &item)
{
    assign(m_lightboxID, std::optional(item.id));
}

void JunkWindowState::closeLightbox()
{
    assign(m_lightboxID, std::optional<QUuid>());
}

void JunkWindowState::deleteFromLightbox(const JunkItem &item)
{
    // Must be read before the removal, after which the scrap has no position.
    const std::optional<int> found = positionOf(visibleItems(), item.id);
    // The store's change is told once the lightbox has its next scrap.
    m_holdStore = true;
    m_services.store->remove(item.id);
    m_holdStore = false;
    const QList<JunkItem> shown = visibleItems();
    if (shown.isEmpty())
        m_lightboxID.reset();
    else if (found)
        m_lightboxID = shown.at(std::min<int>(*found, int(shown.size()) - 1)).id;
    // Called by hand to catch up on the signal ignored while m_holdStore was set, including the
    // index and the device filter.
    storeChanged();
}

std::optional<JunkItem> JunkWindowState::editingItem() const
{
    return m_editingItem;
}

std::optional<JunkItem> JunkWindowState::imageEditingItem() const
{
    return m_imageEditingItem;
}

// The order of the tests is the precedence: composing wins over a note being edited, and a note
// over an image.
JunkWindowState::Editor JunkWindowState::editor() const
{
    if (m_isComposing)
        return Editor::Compose;
    if (m_editingItem)
        return Editor::Note;
    if (m_imageEditingItem)
        return Editor::Image;
    return Editor::None;
}

void JunkWindowState::editScrap(const JunkItem &item, bool fromLightbox)
{
    // Remembers where the edit began, so that closing the editor unsaved can return there. An edit
    // begun on the board clears any older id.
    m_reopenLightboxID = fromLightbox ? std::optional(item.id) : std::nullopt;
    m_lightboxID.reset();
    if (item.kind == JunkKind::Image)
        m_imageEditingItem = item;
    else
        m_editingItem = item;
    Q_EMIT changed();
}

// Saving forgets the remembered scrap and so ends on the board, while cancelling goes back to the
// lightbox the edit came from.
void JunkWindowState::noteEditorClosed(bool saved)
{
    if (saved)
        m_reopenLightboxID.reset();
    m_editingItem.reset();
    reopenLightboxAfterEdit();
    Q_EMIT changed();
}

void JunkWindowState::imageEditorClosed(bool saved)
{
    if (saved)
        m_reopenLightboxID.reset();
    m_imageEditingItem.reset();
    reopenLightboxAfterEdit();
    Q_EMIT changed();
}

void JunkWindowState::reopenLightboxAfterEdit()
{
    if (!m_reopenLightboxID)
        return;
    const QUuid id = *m_reopenLightboxID;
    // Used up even when the scrap is no longer visible, so a later edit cannot reopen it.
    m_reopenLightboxID.reset();
    // Only writes the field; both callers signal afterwards.
    if (positionOf(visibleItems(), id))
        m_lightboxID = id;
}

void JunkWindowState::handlePreviewRequest()
{
    if (!m_handlesStoreRequests)
        return;
    const std::optional<QUuid> id = m_services.store->previewRequestID();
    if (!id)
        return;
    // Cleared before the request is acted on, so it is served once: a signal raised by the
    // clearing finds no id and returns above.
    m_services.store->setPreviewRequestID(std::nullopt);
    // The colour and device filters stay: a scrap they hide waits for them to clear.
    m_query.clear();
    m_filter = JunkFilter::All;
    m_dateFilter = JunkDateFilter::Any;
    m_lightboxID = id;
    Q_EMIT changed();
}

// Only a window that handles store requests takes this one, leaving it in place otherwise. If the
// composer is already open, assign() sends no signal.
void JunkWindowState::handleComposeRequest()
{
    if (!m_handlesStoreRequests || !m_services.store->composeRequestID())
        return;
    m_services.store->setComposeRequestID(std::nullopt);
    assign(m_isComposing, true);
}

// Purging comes first, so that expired scraps are not indexed. The two handlers are then called
// directly, because a request made before this window connected raised a signal it did not hear.
void JunkWindowState::windowAppeared()
{
    m_services.store->purgeExpired(m_services.clock());
    if (m_services.engine)
        m_services.engine->reindex(m_services.store->items());
    handlePreviewRequest();
    handleComposeRequest();
}

// Signals on each tick even if nothing expired, since date filtering and anything else read from
// now() depend on the time.
void JunkWindowState::clockTick()
{
    m_now = m_services.clock();
    m_services.store->purgeExpired(m_now);
    Q_EMIT changed();
}

// Connected only when there is an engine, so the pointer is used without a test. A count going 3,
// 2, 1 signals nothing further; reaching 0 does.
void JunkWindowState::pendingChanged()
{
    // A pass counts down one scrap per main-loop turn, and each redraw lays out the whole
    // board: a redraw per step made a pass over a full board crawl on a busy machine. Only the
    // pass's start and end change what shows.
    const bool indexing = m_services.engine->pending() >= 1;
    if (indexing == m_shownIndexing)
        return;
    m_shownIndexing = indexing;
    Q_EMIT changed();
}

void JunkWindowState::storeChanged()
{
    if (m_holdStore)
        return;
    // Scraps came or went; an edit or a pin keeps the same ones and needs no new index.
    QSet<QUuid> ids = idsOf(m_services.store->items());
    // Compared as sets, so a mere change of order does not count.
    if (ids != m_indexedIDs) {
        m_indexedIDs = std::move(ids);
        if (m_services.engine)
            m_services.engine->reindex(m_services.store->items());
    }
    // A device whose last scrap left takes its menu along, so its filter goes too: nothing
    // else on the board could undo it.
    if (m_deviceFilter && !presentDevices().contains(*m_deviceFilter))
        m_deviceFilter.reset();
    Q_EMIT changed();
}

// The category is named first, with the query added if there is one; only with all categories
// shown does the text speak of the query alone or the other filters.
QString JunkWindowState::emptyStateMessage() const
{
    if (m_filter != JunkFilter::All) {
        QString message = u"Nothing in "_s + categoryWord(m_filter);
        if (!m_query.isEmpty())
            message += u" matches “"_s + m_query + u"”"_s;
        return message + u". Try a different category."_s;
    }
    // Only the date or colour filter can empty the board here: name what hides the scraps.
    if (m_query.isEmpty())
        return u"Nothing matches these filters. Try another day or colour."_s;
    QString message = u"Nothing matches “"_s + m_query + u"”. Try fewer words"_s;
    // Offered only where turning it on would help: an embedder exists and the setting is off.
    if (hasEmbedder() && !smartSearch())
        message += u" or turn on Smart find"_s;
    return message + u"."_s;
}

// Offers one action for each of these four that is in force, so several can appear together, in
// this order.
QList<JunkWindowState::EmptyAction> JunkWindowState::emptyStateActions() const
{
    QList<EmptyAction> actions;
    if (!m_query.isEmpty())
        actions.append(EmptyAction::ClearSearch);
    if (m_filter != JunkFilter::All)
        actions.append(EmptyAction::ShowAll);
    if (m_colorFilter)
        actions.append(EmptyAction::AllColours);
    if (m_dateFilter != JunkDateFilter::Any)
        actions.append(EmptyAction::AnyTime);
    return actions;
}

// Goes through the setters, so each action undoes its own filter alone and signals only if that
// changed something.
void JunkWindowState::runEmptyAction(EmptyAction action)
{
    switch (action) {
    case EmptyAction::ClearSearch:
        setQuery({});
        break;
    case EmptyAction::ShowAll:
        setFilter(JunkFilter::All);
        break;
    case EmptyAction::AllColours:
        setColorFilter(std::nullopt);
        break;
    case EmptyAction::AnyTime:
        setDateFilter(JunkDateFilter::Any);
        break;
    }
}

QString JunkWindowState::emptyActionTitle(EmptyAction action)
{
    switch (action) {
    case EmptyAction::ClearSearch:
        return u"Clear search"_s;
    case EmptyAction::ShowAll:
        return u"Show all"_s;
    case EmptyAction::AllColours:
        return u"All colours"_s;
    case EmptyAction::AnyTime:
        return u"Any time"_s;
    }
    // Reached only by a value outside the enumerators.
    return {};
}
