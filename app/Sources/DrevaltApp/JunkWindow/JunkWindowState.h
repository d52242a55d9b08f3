#pragma once

#include <functional>
#include <optional>

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include "Junk/JunkFilter.h"
#include "Junk/JunkItem.h"
#include "Junk/JunkSearchEngine.h"
#include "Junk/JunkTTL.h"

class JunkStore;
class UserDefaults;

// The Zozi Zore window's state and rules, apart from its widgets: the search and filter
// inputs, which scraps show, the lightbox and editor overlays, and the answers to the store's
// preview and compose requests. Lives on the main thread; `changed` follows every change of
// its own state and of the store's list or the search index.
class JunkWindowState final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(JunkWindowState)

public:
    static constexpr auto kSmartSearchKey = "JunkSmartSearch";

    enum class Editor { None, Compose, Note, Image };
    enum class SmartFindStyle { Gradient, Accent, Secondary };
    enum class EmptyAction { ClearSearch, ShowAll, AllColours, AnyTime };

    struct Services {
        JunkStore *store = nullptr;
        JunkSearchEngine *engine = nullptr;
        UserDefaults *defaults = nullptr;
        std::function<QDateTime()> clock;
        // The on-device language model behind Return in the search box.
        JunkSearchEngine::SmartFilterModel model;
        // Whether the sentence embedder is there; the engine's when unset.
        std::function<bool()> hasEmbedder;
    };

    JunkWindowState(bool handlesStoreRequests, Services services, QObject *parent = nullptr);

    bool handlesStoreRequests() const;

    // Inputs. Each setter emits `changed` when the value moves.
    QString query() const;
    void setQuery(const QString &query);
    JunkFilter filter() const;
    void setFilter(JunkFilter filter);
    JunkDateFilter dateFilter() const;
    void setDateFilter(JunkDateFilter filter);
    std::optional<JunkColor> colorFilter() const;
    void setColorFilter(const std::optional<JunkColor> &color);
    // Clicking a colour chip: the selected colour clears, any other is chosen.
    void toggleColorFilter(JunkColor color);
    std::optional<QString> deviceFilter() const;
    void setDeviceFilter(const std::optional<QString> &device);
    // A device menu item: the current device clears, any other is chosen.
    void chooseDevice(const QString &device);
    QDateTime now() const;
    bool isComposing() const;
    void setComposing(bool composing);
    bool confirmClearAll() const;
    void setConfirmClearAll(bool shown);

    // Derived lists, from the whole board.
    QList<JunkItem> visibleItems() const;
    QList<JunkColor> presentColors() const;
    QStringList presentDevices() const;
    int categoryCount(JunkFilter filter) const;
    int colorCount(JunkColor color) const;
    int itemCount() const;
    static JunkTTL defaultJunkTTL();

    // Smart find.
    bool smartSearch() const;
    void toggleSmartFind();
    bool hasEmbedder() const;
    bool modelReady() const;
    bool smartActive() const;
    SmartFindStyle smartFindStyle() const;
    QString smartFindSymbol() const;
    QString smartFindSubtitle() const;
    QString smartFindHelp() const;
    double smartFindOpacity() const;
    QString searchPlaceholder() const;
    // Return in the search box: asks the model only past every gate; true when it asked.
    bool submitSearch();

    // The lightbox.
    std::optional<QUuid> lightboxID() const;
    std::optional<QUuid> reopenLightboxID() const;
    // The shown scrap's position in visibleItems; none while it is hidden or unset.
    std::optional<int> lightboxPosition() const;
    int lightboxIndex() const;
    void setLightboxIndex(int index);
    void openLightbox(const JunkItem &item);
    void closeLightbox();
    void deleteFromLightbox(const JunkItem &item);

    // The editors.
    std::optional<JunkItem> editingItem() const;
    std::optional<JunkItem> imageEditingItem() const;
    Editor editor() const;
    void editScrap(const JunkItem &item, bool fromLightbox);
    void noteEditorClosed(bool saved);
    void imageEditorClosed(bool saved);

    // The store's requests; nothing outside the dedicated window.
    void handlePreviewRequest();
    void handleComposeRequest();
    // Showing, the clock and the store's count.
    void windowAppeared();
    void clockTick();

    // The filtered empty state.
    QString emptyStateMessage() const;
    QList<EmptyAction> emptyStateActions() const;
    void runEmptyAction(EmptyAction action);
    static QString emptyActionTitle(EmptyAction action);

Q_SIGNALS:
    void changed();

private:
    void storeChanged();
    void pendingChanged();
    void reopenLightboxAfterEdit();
    void applySmartFind(const JunkSmartFind &find);
    template<typename T> void assign(T &field, const T &value);

    bool m_handlesStoreRequests;
    Services m_services;
    bool m_isComposing = false;
    std::optional<JunkItem> m_editingItem;
    std::optional<JunkItem> m_imageEditingItem;
    QDateTime m_now;
    bool m_confirmClearAll = false;
    QString m_query;
    JunkFilter m_filter = JunkFilter::All;
    JunkDateFilter m_dateFilter = JunkDateFilter::Any;
    std::optional<JunkColor> m_colorFilter;
    std::optional<QString> m_deviceFilter;
    std::optional<QUuid> m_lightboxID;
    std::optional<QUuid> m_reopenLightboxID;
    // The scraps the index last heard of: an add at the item limit drops one and keeps the count.
    QSet<QUuid> m_indexedIDs;
    // Whether the last redraw showed a pass running (the one look `pending` changes).
    bool m_shownIndexing = false;
    // Where the shown scrap was last seen, for a lightbox whose scrap is hidden for now.
    mutable int m_lastLightboxIndex = 0;
    bool m_holdStore = false;
};
