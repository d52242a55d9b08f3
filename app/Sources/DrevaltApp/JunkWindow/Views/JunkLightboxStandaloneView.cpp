/*
 * Shows one of two layers filling the view, the lightbox or a floating editor, and swaps them
 * through showViewing() and showEditing(). The scrap on display is tracked by id in m_currentID;
 * the lightbox works with indexes, so boundIndex() and setBoundIndex() translate between the two
 * against the store's current list. Store changes arrive in storeChanged(), which refreshes the
 * lightbox, or closes the view when its scrap has gone. While an editor is open such changes leave
 * the layers alone, and editorClosed() catches up afterwards.
 */
#include "JunkWindow/Views/JunkLightboxStandaloneView.h"

#include <QPainter>
#include <QScreen>
#include <QTimer>

#include "Junk/JunkAssistant.h"
#include "Junk/JunkClipboardWatcher.h"
#include "JunkCurtain/JunkCurtainSelection.h"
#include "JunkCurtain/Views/JunkEditorView.h"
#include "JunkCurtain/Views/JunkImageEditorView.h"
#include "JunkWindow/JunkLightboxRules.h"
#include "JunkWindow/Views/FloatingEditor.h"
#include "JunkWindow/Views/JunkLightbox.h"
#include "JunkWindow/Views/ScrapEditActions.h"
#include "Platform/Views/WindowHints.h"
#include "Platform/Workspace.h"

using namespace Qt::StringLiterals;

namespace
{

// Gives nothing both for an absent id and for one not in the list, so callers can treat the two
// alike.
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

// Hidden at once, deleted once the event that retired it is done: the layers go from inside
// their own buttons' actions.
void retire(QWidget *widget)
{
    if (!widget)
        return;
    widget->hide();
    widget->deleteLater();
}

} // namespace

JunkLightboxStandaloneView::Services JunkLightboxStandaloneView::Services::shared()
{
    Services services;
    services.store = &JunkStore::shared();
    services.watcher = &JunkClipboardWatcher::shared();
    services.selection = &JunkCurtainSelection::shared();
    services.workspace = &Workspace::shared();
    services.assistant = &JunkAssistant::shared();
    services.clock = [] { return QDateTime::currentDateTime(); };
    services.schedule = [](std::chrono::milliseconds delay, QObject *context, std::function<void()> work) {
        // The context object cancels the work if it is destroyed before the delay ends.
        QTimer::singleShot(delay, context, std::move(work));
    };
    services.copy = &copyScrapToPasteboard;
    services.copyPath = [](const QString &path) { copyFilesToPasteboard({ path }); };
    return services;
}

JunkLightboxStandaloneView::JunkLightboxStandaloneView(
    std::optional<QUuid> itemID, std::function<void()> onClose, Services services, QWidget *parent)
    : QWidget(parent)
    , m_itemID(itemID)
    , m_onClose(std::move(onClose))
    , m_services(std::move(services))
    , m_currentID(itemID)
{
    setObjectName(u"junkLightboxStandalone"_s);
    setAttribute(Qt::WA_TranslucentBackground);
    // Decided once here and kept for the life of the view: an explicit setting wins, otherwise the
    // display is asked.
    m_framed = !m_services.composited.value_or(WindowHints::compositingActive());
    // The count is taken before the connection, so the first signal is compared with the list this
    // view started from.
    m_lastCount = m_services.store->items().size();
    connect(m_services.store, &JunkStore::itemsChanged, this, &JunkLightboxStandaloneView::storeChanged);
    showLayer();
}

JunkLightboxStandaloneView::~JunkLightboxStandaloneView() = default;

QRect JunkLightboxStandaloneView::windowFrame(const QRect &screen, bool composited)
{
    if (composited)
        return screen;
    // The rectangle is built at the origin and then moved, so a screen with an offset, such as a
    // second monitor, is handled by its centre alone.
    QRect frame(QPoint(), JunkLightboxRules::kPanelSize);
    frame.moveCenter(screen.center());
    return frame;
}

QRect JunkLightboxStandaloneView::windowFrame(const QRect &screen) const
{
    return windowFrame(screen, !m_framed);
}

bool JunkLightboxStandaloneView::isFramed() const
{
    return m_framed;
}

std::optional<QUuid> JunkLightboxStandaloneView::itemID() const
{
    return m_itemID;
}

std::optional<QUuid> JunkLightboxStandaloneView::currentID() const
{
    return m_currentID;
}

std::optional<JunkItem> JunkLightboxStandaloneView::editingItem() const
{
    return m_editingItem;
}

std::optional<JunkItem> JunkLightboxStandaloneView::imageEditingItem() const
{
    return m_imageEditingItem;
}

std::optional<QUuid> JunkLightboxStandaloneView::editingID() const
{
    return m_editingID;
}

bool JunkLightboxStandaloneView::isClosed() const
{
    return m_closed;
}

JunkLightbox *JunkLightboxStandaloneView::lightbox() const
{
    return m_lightbox;
}

FloatingEditor *JunkLightboxStandaloneView::floatingEditor() const
{
    return m_editor;
}

// When the scrap is no longer in the store, the last index found is returned, so the lightbox does
// not jump to the start. That index can then equal or exceed the size of the list.
int JunkLightboxStandaloneView::boundIndex()
{
    if (const std::optional<int> found = positionOf(m_services.store->items(), m_currentID))
        m_lastIndex = *found;
    return m_lastIndex;
}

void JunkLightboxStandaloneView::setBoundIndex(int index)
{
    const QList<JunkItem> &items = m_services.store->items();
    // An index outside the list is ignored and the current scrap stays.
    if (index >= 0 && index < items.size())
        setCurrentID(items.at(index).id);
}

void JunkLightboxStandaloneView::setCurrentID(const std::optional<QUuid> &id)
{
    if (id == m_currentID)
        return;
    m_currentID = id;
    // Only changes reach the curtain: the scrap it was opened on is already its focus.
    if (m_services.selection)
        m_services.selection->setFocusID(id);
}

void JunkLightboxStandaloneView::close()
{
    if (m_closed)
        return;
    // Set before the callback, so a close() made from within it does nothing and the owner is told
    // only once.
    m_closed = true;
    if (m_onClose)
        m_onClose();
}

void JunkLightboxStandaloneView::closeIfScrapGone()
{
    if (m_editingItem || m_imageEditingItem)
        return;
    // With no id there is no scrap to miss here; showViewing() closes that case through its own
    // timer.
    if (!m_currentID)
        return;
    if (positionOf(m_services.store->items(), m_currentID))
        return;
    close();
}

void JunkLightboxStandaloneView::storeChanged()
{
    if (m_holdStore > 0)
        return;
    const qsizetype count = m_services.store->items().size();
    // One removal together with one addition leaves the count equal and skips this check.
    // showViewing() still notices the absent scrap and closes the view.
    if (count != m_lastCount) {
        m_lastCount = count;
        closeIfScrapGone();
    }
    // closeIfScrapGone() may have closed the view just above, and a closed view must not build a
    // layer again.
    if (m_closed)
        return;
    if (!m_editingItem && !m_imageEditingItem)
        showViewing();
}

void JunkLightboxStandaloneView::showLayer()
{
    if (m_editingItem || m_imageEditingItem)
        showEditing();
    else
        showViewing();
}

// Drops any editor, then updates the present lightbox or creates one. It can be called repeatedly:
// an existing lightbox is kept and only given the new items.
void JunkLightboxStandaloneView::showViewing()
{
    if (m_editor) {
        retire(m_editor);
        m_editor = nullptr;
    }
    const QList<JunkItem> &items = m_services.store->items();
    if (!positionOf(items, m_currentID)) {
        retire(m_lightbox);
        // Cleared by hand because deletion is deferred: until then the QPointer would still point
        // at the retired widget.
        m_lightbox = nullptr;
        update();
        // Nothing to show: the window goes as soon as this empty layer is on screen.
        QTimer::singleShot(0, this, [this] {
            if (!m_editingItem && !m_imageEditingItem && !positionOf(m_services.store->items(), m_currentID))
                close();
        });
        return;
    }
    if (m_lightbox) {
        m_lightbox->setItems(items);
        return;
    }
    JunkLightbox::Actions actions;
    actions.onCopy = [this](const JunkItem &item) {
        if (m_services.copy)
            m_services.copy(item);
    };
    actions.onOpenFile = [this](const JunkItem &item) {
        // An offered file not received yet is not fetched from here.
        if (item.fileRefPath && m_services.workspace)
            m_services.workspace->open(*item.fileRefPath);
    };
    actions.onOpenLink = [this](const JunkItem &item) {
        if (const std::optional<QUrl> url = item.linkURL(); url && m_services.workspace)
            m_services.workspace->open(url->toString(QUrl::FullyEncoded));
    };
    actions.onOpenPath = [this](const QString &path) {
        if (m_services.workspace)
            m_services.workspace->open(path);
    };
    actions.onCopyPath = [this](const QString &path) {
        if (m_services.copyPath)
            m_services.copyPath(path);
    };
    actions.onRevealPath = [this](const QString &path) {
        if (m_services.workspace)
            m_services.workspace->reveal(path);
    };
    actions.onEdit = [this](const JunkItem &item) { beginEditing(item); };
    actions.onDelete = [this](const JunkItem &item) { deleteScrap(item); };
    setScrapEdits(actions, [this](const JunkItem &item) { updateItem(item); });
    actions.onClose = [this] { close(); };
    // The index is computed on each request instead of stored in the lightbox's binding, so it
    // follows the scrap when the store's order changes.
    JunkLightbox::IndexBinding binding { [this] { return boundIndex(); }, [this](int i) { setBoundIndex(i); } };
    JunkLightbox::Services services { m_services.store, m_services.assistant, m_services.clock, m_services.schedule };
    m_lightbox = new JunkLightbox(items, std::move(binding), std::move(actions), std::move(services), this);
    m_lightbox->setFramed(m_framed);
    m_lightbox->setGeometry(rect());
    m_lightbox->show();
    fitWindow(JunkLightboxRules::kPanelSize);
    update();
}

void JunkLightboxStandaloneView::updateItem(JunkItem item)
{
    m_services.store->update(item);
}

void JunkLightboxStandaloneView::showEditing()
{
    retire(m_lightbox);
    m_lightbox = nullptr;
    // An open editor is never replaced, since that would throw away what is being typed.
    if (m_editor)
        return;
    // The guarded pointer covers an editor that reports its end after this view has been
    // destroyed.
    auto closed = [self = QPointer(this)](bool) {
        // Saved or not, the editor ends the same way.
        if (self)
            self->editorClosed();
    };
    QWidget *editor = nullptr;
    if (m_imageEditingItem)
        editor = new JunkImageEditorView(*m_imageEditingItem, closed, *m_services.store, *m_services.watcher);
    else
        editor = new JunkEditorView(m_editingItem, closed, *m_services.store, *m_services.watcher);
    m_editor = new FloatingEditor(editor, this);
    m_editor->setFramed(m_framed);
    m_editor->setGeometry(rect());
    // In a framed window the window follows the editor's size; with a compositor fitWindow()
    // returns at once.
    connect(m_editor, &FloatingEditor::contentResized, this, &JunkLightboxStandaloneView::fitWindow);
    m_editor->show();
    editor->setFocus();
    fitWindow(editor->size());
    update();
}

// The order matters: the editing items go first, because they mark the view as editing and would
// block the deferred close. Then the edited scrap becomes current again, so the lightbox built
// last opens on it.
void JunkLightboxStandaloneView::editorClosed()
{
    m_editingItem.reset();
    m_imageEditingItem.reset();
    returnFromEditor();
    m_lastCount = m_services.store->items().size();
    showViewing();
}

void JunkLightboxStandaloneView::beginEditing(const JunkItem &item)
{
    // The id and a copy of the item are stored before showEditing() retires the lightbox that
    // handed the item in.
    m_editingID = item.id;
    if (item.kind == JunkKind::Image)
        m_imageEditingItem = item;
    else
        m_editingItem = item;
    showEditing();
}

// Removes the scrap and moves to the one that takes its place. From A, B, C, D, E, deleting C at 2
// selects D, now at 2; deleting E at 4 selects min(4, 3) = 3, which is D.
void JunkLightboxStandaloneView::deleteScrap(const JunkItem &item)
{
    // Copied first, because the item may refer to an entry that the removal destroys.
    const QUuid id = item.id;
    const std::optional<int> found = positionOf(m_services.store->items(), id);
    // While this is above zero, storeChanged() ignores the store. A signal sent during remove()
    // would otherwise find the current scrap gone and close the view before the neighbour is
    // chosen.
    ++m_holdStore;
    m_services.store->remove(id);
    --m_holdStore;
    const QList<JunkItem> &items = m_services.store->items();
    if (items.isEmpty()) {
        close();
        return;
    }
    if (found)
        setCurrentID(items.at(std::min<int>(*found, int(items.size()) - 1)).id);
    // Makes up for the signal ignored above, now that the current id names a scrap that exists.
    storeChanged();
}

void JunkLightboxStandaloneView::returnFromEditor()
{
    // If the edited scrap was removed meanwhile, the current id is left as it was.
    if (m_editingID && positionOf(m_services.store->items(), m_editingID))
        setCurrentID(m_editingID);
    m_editingID.reset();
}

void JunkLightboxStandaloneView::fitWindow(QSize size)
{
    if (!m_framed || !size.isValid())
        return;
    QWidget *frame = window();
    if (frame == this && parentWidget())
        return;
    const QScreen *screen = frame->screen();
    // Without a screen a 1440x900 area is assumed; a 900x600 layer is then placed at (270, 150).
    const QRect area = screen ? screen->geometry() : QRect(0, 0, 1440, 900);
    QRect placed(QPoint(), size);
    placed.moveCenter(area.center());
    frame->setGeometry(placed);
}

void JunkLightboxStandaloneView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The lightbox may have been created in the constructor, before the view had its final size.
    if (m_lightbox)
        m_lightbox->setGeometry(rect());
}

void JunkLightboxStandaloneView::paintEvent(QPaintEvent *)
{
    // The dark backdrop is for an editor over a see-through window only. It depends on the
    // update() calls made when the layers are swapped, which repaint the view.
    if (m_framed || !m_editor)
        return;
    QPainter painter(this);
    painter.fillRect(rect(), QColor::fromRgbF(0, 0, 0, kEditingBackdropOpacity));
}

void JunkLightboxStandaloneView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_lightbox)
        m_lightbox->setGeometry(rect());
    if (m_editor)
        m_editor->setGeometry(rect());
}
