#pragma once

#include <functional>
#include <optional>

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include "Junk/JunkItem.h"
#include "Junk/JunkStore.h"

class FloatingEditor;
class JunkAssistant;
class JunkClipboardWatcher;
class JunkCurtainSelection;
class JunkLightbox;
class Workspace;

// One scrap large in a window of its own, over the whole screen: the lightbox on every scrap
// of the store, following its scrap by id as the store changes, with the note or image editor
// floating in place of the lightbox while one is open. It closes itself when its scrap is gone
// (never while an editor is open) and moves the curtain's focus as the user steps.
class JunkLightboxStandaloneView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(JunkLightboxStandaloneView)

public:
    static constexpr double kEditingBackdropOpacity = 0.32;

    struct Services {
        JunkStore *store = nullptr;
        JunkClipboardWatcher *watcher = nullptr;
        JunkCurtainSelection *selection = nullptr;
        Workspace *workspace = nullptr;
        JunkAssistant *assistant = nullptr;
        JunkStore::Clock clock;
        JunkStore::Scheduler schedule;
        std::function<void(const JunkItem &)> copy;
        std::function<void(const QString &path)> copyPath;
        // Whether a compositing manager draws see-through windows; asked of the display when unset.
        std::optional<bool> composited;

        // The shared store, watcher, curtain selection, workspace and assistant; the clipboard's
        // copy-back; main-thread timers.
        static Services shared();
    };

    // `itemID` none (a text that named no scrap) closes the view as soon as it shows.
    JunkLightboxStandaloneView(
        std::optional<QUuid> itemID, std::function<void()> onClose, Services services = Services::shared(),
        QWidget *parent = nullptr);
    ~JunkLightboxStandaloneView() override;

    // The window frame on `screen`: all of it with a compositor, else the lightbox panel's own
    // frame, centred, since an uncomposited see-through window paints black.
    static QRect windowFrame(const QRect &screen, bool composited);
    QRect windowFrame(const QRect &screen) const;
    bool isFramed() const;

    std::optional<QUuid> itemID() const;
    std::optional<QUuid> currentID() const;
    std::optional<JunkItem> editingItem() const;
    std::optional<JunkItem> imageEditingItem() const;
    std::optional<QUuid> editingID() const;
    bool isClosed() const;
    // The layer shown now: the lightbox while viewing, the floating editor while editing.
    JunkLightbox *lightbox() const;
    FloatingEditor *floatingEditor() const;

    void closeIfScrapGone();
    void beginEditing(const JunkItem &item);
    void deleteScrap(const JunkItem &item);
    void returnFromEditor();
    // The lightbox's index binding.
    int boundIndex();
    void setBoundIndex(int index);

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void storeChanged();
    void showLayer();
    void showViewing();
    void showEditing();
    void setCurrentID(const std::optional<QUuid> &id);
    void close();
    void fitWindow(QSize size);
    void editorClosed();
    void updateItem(JunkItem item);

    std::optional<QUuid> m_itemID;
    std::function<void()> m_onClose;
    Services m_services;
    std::optional<QUuid> m_currentID;
    std::optional<JunkItem> m_editingItem;
    std::optional<JunkItem> m_imageEditingItem;
    std::optional<QUuid> m_editingID;
    int m_lastIndex = 0;
    qsizetype m_lastCount = 0;
    int m_holdStore = 0;
    bool m_closed = false;
    bool m_framed = false;
    QPointer<JunkLightbox> m_lightbox;
    QPointer<FloatingEditor> m_editor;
};
