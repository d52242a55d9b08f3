/*
 * Assembles the board and keeps its widgets in step with one JunkWindowState. The constructor
 * creates the state, then the widgets, then draws once; after that, user actions change the state,
 * the store or a service, and the state's changed signal leads back to render. A render reads the
 * visible scraps once and passes them to the board and the lightbox, while the editor and the
 * alert are created or removed to match the state. File dialogs stand apart from this cycle and
 * hand their chosen paths to the store. A timer ticks the state while the view is shown.
 */
#include "JunkWindow/Views/JunkWindowView.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "Junk/ClipboardCapture.h"
#include "Junk/JunkAssistant.h"
#include "Junk/JunkClipboardWatcher.h"
#include "JunkCurtain/Views/JunkCurtainView.h"
#include "JunkCurtain/Views/JunkEditorView.h"
#include "JunkCurtain/Views/JunkImageEditorView.h"
#include "JunkWindow/Views/FloatingEditor.h"
#include "JunkWindow/Views/JunkLightbox.h"
#include "JunkWindow/Views/JunkMasonry.h"
#include "JunkWindow/Views/JunkWindowParts.h"
#include "JunkWindow/Views/ScrapEditActions.h"
#include "Platform/Picture.h"
#include "Platform/Views/SymbolImage.h"
#include "Platform/UserDefaults.h"
#include "Platform/Workspace.h"
#include "Ruzoda/RuzodaManager.h"

using namespace Qt::StringLiterals;

namespace
{

// Hidden at once, deleted once the event that retired it is done: the layers go from inside
// their own buttons' actions.
void retire(QWidget *widget)
{
    if (!widget)
        return;
    widget->hide();
    widget->deleteLater();
}

QFrame *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    // A plain frame line is drawn in the foreground colour, so color, not background, sets its
    // tint.
    line->setStyleSheet(u"color: rgba(128,128,128,0.3);"_s);
    return line;
}

} // namespace

JunkWindowView::Services JunkWindowView::Services::shared()
{
    Services services;
    services.store = &JunkStore::shared();
    services.engine = &JunkSearchEngine::shared();
    services.capture = &ClipboardCapture::shared();
    services.assistant = &JunkAssistant::shared();
    services.watcher = &JunkClipboardWatcher::shared();
    services.workspace = &Workspace::shared();
    services.defaults = &UserDefaults::shared();
    services.clock = [] { return QDateTime::currentDateTime(); };
    // The context object ties the timer to its owner: if that object is destroyed before the delay
    // is over, the work is dropped instead of running on a dead widget.
    services.schedule = [](std::chrono::milliseconds delay, QObject *context, std::function<void()> work) {
        QTimer::singleShot(delay, context, std::move(work));
    };
    services.model = JunkSearchEngine::SmartFilterModel::standard();
    services.copy = &copyScrapToPasteboard;
    services.copyPath = [](const QString &path) { copyFilesToPasteboard({ path }); };
    // Both optionals are read without a check, so a caller must make sure the peer and the file id
    // are set, as openScrap does.
    services.fetchFile = [](const JunkItem &item) {
        RuzodaManager::shared().fetchOfferedFile(*item.ruzodaPeer, *item.ruzodaFileID, item);
    };
    return services;
}

JunkWindowView::JunkWindowView(bool handlesStoreRequests, Services services, QWidget *parent)
    : QWidget(parent)
    , m_services(std::move(services))
{
    setObjectName(u"junkWindow"_s);
    setMinimumSize(kMinimumSize);
    // Needed before buildBoard, which reads a preference through this pointer without checking it.
    if (!m_services.defaults)
        m_services.defaults = &UserDefaults::shared();
    // Filled by position, so the order here has to follow the fields of JunkWindowState::Services.
    // The values are copied, since m_services goes on using its own.
    JunkWindowState::Services stateServices { m_services.store, m_services.engine, m_services.defaults,
        m_services.clock, m_services.model, m_services.hasEmbedder };
    // Must exist before the build functions run: they connect buttons to it, and their callbacks
    // reach it through m_state.
    m_state = new JunkWindowState(handlesStoreRequests, std::move(stateServices), this);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader());
    column->addWidget(divider(this));
    column->addWidget(buildSearchBand());
    column->addWidget(divider(this));
    // The only stretch in the column, so the board takes all the height that the header and the
    // search band leave over.
    column->addWidget(buildBoard(), 1);

    m_clock = new QTimer(this);
    // Qt's default coarse timers may drift by 5 %, which is up to 750 ms on a 15 second interval.
    // The timer is only prepared here; showEvent starts it.
    m_clock->setTimerType(Qt::PreciseTimer);
    m_clock->setInterval(m_services.clockInterval);
    connect(m_clock, &QTimer::timeout, m_state, &JunkWindowState::clockTick);

    // Connected after the widgets are built, because render writes to them without null checks.
    connect(m_state, &JunkWindowState::changed, this, &JunkWindowView::render);
    if (m_services.capture) {
        // Capture settings can also change outside this view. Only the switches show them here, so
        // the header alone is redrawn.
        connect(m_services.capture, &ClipboardCapture::enabledChanged, this, &JunkWindowView::renderHeader);
        connect(m_services.capture, &ClipboardCapture::shareEnabledChanged, this, &JunkWindowView::renderHeader);
    }
    render();
}

JunkWindowView::~JunkWindowView() = default;

bool JunkWindowView::handlesStoreRequests() const
{
    return m_state->handlesStoreRequests();
}

JunkWindowState *JunkWindowView::state() const
{
    return m_state;
}

QWidget *JunkWindowView::buildHeader()
{
    auto *header = new QWidget(this);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(10);
    row->addWidget(JunkWindowParts::symbolLabel(u"tray.full.fill"_s, 18, palette().color(QPalette::Highlight), header));
    auto *title = new QLabel(u"Zozi Zore"_s, header);
    QFont titleFont = title->font();
    titleFont.setPointSizeF(15);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    row->addWidget(title);
    m_count = new QLabel(header);
    m_count->setObjectName(u"junkCountBadge"_s);
    m_count->setStyleSheet(
        u"QLabel { color: rgb(110,110,115); background: rgba(128,128,128,0.15); border-radius: 8px; padding: 2px 7px; }"_s);
    row->addWidget(m_count);
    row->addWidget(JunkWindowParts::separator(header));
    m_capture = JunkWindowParts::headerSwitch(header);
    m_capture->setToolTip(u"Clipboard capturing. When off, nothing you copy is saved to the Zozi Zore."_s);
    // renderHeader calls setChecked, which emits toggled as well. The m_rendering test keeps such
    // a redraw from being written back to the service as if the user had clicked.
    connect(m_capture, &QCheckBox::toggled, this, [this](bool on) {
        if (m_services.capture && !m_rendering)
            m_services.capture->setEnabled(on);
    });
    row->addWidget(m_capture);
    row->addWidget(JunkWindowParts::separator(header));
    m_share = JunkWindowParts::headerSwitch(header);
    m_share->setToolTip(
        u"Clipboard sharing. When off, nothing you copy is sent to any connected device, regardless of each device's “Share my clipboard” switch."_s);
    connect(m_share, &QCheckBox::toggled, this, [this](bool on) {
        if (m_services.capture && !m_rendering)
            m_services.capture->setShareEnabled(on);
    });
    row->addWidget(m_share);
    row->addStretch(1);

    const QColor text = palette().color(QPalette::ButtonText);
    m_newNote = new QPushButton(SymbolImage::icon(u"square.and.pencil"_s, text), u"New note"_s, header);
    m_newNote->setDefault(false);
    m_newNote->setAutoDefault(false);
    connect(m_newNote, &QPushButton::clicked, m_state, [this] { m_state->setComposing(true); });
    m_addImage = new QPushButton(SymbolImage::icon(u"photo"_s, text), u"Add image"_s, header);
    connect(m_addImage, &QPushButton::clicked, this, &JunkWindowView::addImages);
    m_embedFile = new QPushButton(SymbolImage::icon(u"paperclip"_s, text), u"Embed file"_s, header);
    connect(m_embedFile, &QPushButton::clicked, this, &JunkWindowView::embedFiles);
    m_clearAll = new QPushButton(SymbolImage::icon(u"trash"_s, QColor(0xff, 0x3b, 0x30)), QString(), header);
    m_clearAll->setToolTip(u"Clear all Junk"_s);
    m_clearAll->setAccessibleName(u"Clear all Junk"_s);
    connect(m_clearAll, &QPushButton::clicked, this, &JunkWindowView::askClearAll);
    // Inside a QDialog a push button is auto-default, and Return would press it; switching that
    // off keeps Return from triggering any of these, clearing included.
    for (QPushButton *button : { m_newNote, m_addImage, m_embedFile, m_clearAll }) {
        button->setAutoDefault(false);
        row->addWidget(button);
    }
    return header;
}

void JunkWindowView::askClearAll()
{
    // Only sets the flag; the message box itself is made by renderAlert when the view next renders
    // with the flag on.
    m_state->setConfirmClearAll(true);
}

// Matches the message box to the confirmClearAll flag. It runs in every render, so it has to do
// nothing when the box is already in the wanted state.
void JunkWindowView::renderAlert()
{
    if (!m_state->confirmClearAll()) {
        if (m_alert)
            retire(m_alert);
        return;
    }
    // One box at a time: later renders leave an open one alone, so the count on its button stays
    // the one from when it opened.
    if (m_alert)
        return;
    m_alert = new QMessageBox(QMessageBox::Warning, u"Clear everything on the Zozi Zore?"_s,
        u"Clear everything on the Zozi Zore?"_s, QMessageBox::NoButton, this);
    m_alert->setObjectName(u"junkClearAllAlert"_s);
    m_alert->setInformativeText(
        u"This removes every scrap on the board right now, including pinned ones — this can't be undone. Otherwise they'd clear on their own when their timers run out."_s);
    // Plural for every count, one included.
    QPushButton *clear = m_alert->addButton(u"Clear all %1 scraps"_s.arg(m_state->itemCount()), QMessageBox::DestructiveRole);
    QPushButton *cancel = m_alert->addButton(u"Cancel"_s, QMessageBox::RejectRole);
    // Return picks Cancel; the clearing cannot be undone and so needs a deliberate choice.
    m_alert->setDefaultButton(cancel);
    connect(clear, &QPushButton::clicked, this, [this] { m_services.store->removeAll(); });
    connect(m_alert, &QMessageBox::finished, this, [this] {
        // Forgotten before the flag is cleared: a render set off by that change then finds no box
        // to retire, and WA_DeleteOnClose disposes of the closing one.
        m_alert = nullptr;
        m_state->setConfirmClearAll(false);
    });
    m_alert->setAttribute(Qt::WA_DeleteOnClose);
    // Unlike exec, open returns at once, so the outcome is handled in the connections above and
    // not after this call.
    m_alert->open();
}

// Shared setup for both pickers. Just one dialog is kept: asking for a second retires the first,
// and m_dialog then follows the new one. The caller adds the filter and the connection, then opens
// it.
QFileDialog *JunkWindowView::makeFileDialog()
{
    if (m_dialog)
        retire(m_dialog);
    m_dialog = new QFileDialog(this);
    m_dialog->setOption(QFileDialog::DontUseNativeDialog);
    m_dialog->setFileMode(QFileDialog::ExistingFiles);
    // The dialog goes away by itself after a choice or a cancel, and the QPointer then turns null.
    m_dialog->setAttribute(Qt::WA_DeleteOnClose);
    return m_dialog;
}

void JunkWindowView::addImages()
{
    QFileDialog *dialog = makeFileDialog();
    dialog->setObjectName(u"junkAddImageDialog"_s);
    QStringList patterns;
    // Builds the filter from the formats Qt can read at run time: "png" and "gif" become "Images
    // (*.png *.gif)".
    for (const QByteArray &format : QImageReader::supportedImageFormats())
        patterns.append(u"*."_s + QString::fromLatin1(format));
    dialog->setNameFilter(u"Images (%1)"_s.arg(patterns.join(u' ')));
    connect(dialog, &QFileDialog::filesSelected, this, &JunkWindowView::addImageFiles);
    dialog->open();
}

void JunkWindowView::embedFiles()
{
    QFileDialog *dialog = makeFileDialog();
    dialog->setObjectName(u"junkEmbedFileDialog"_s);
    connect(dialog, &QFileDialog::filesSelected, this, &JunkWindowView::embedFilePaths);
    dialog->open();
}

void JunkWindowView::addImageFiles(const QStringList &paths)
{
    // One bad file does not stop the rest. Each picture gets a fresh id, even when the same path
    // appears twice.
    for (const QString &path : paths) {
        // A file that is gone, unreadable or not a picture is skipped without a word.
        const std::optional<Picture> picture = Picture::load(path);
        if (!picture)
            continue;
        m_services.store->addImage(m_services.store->mediaDir(), QUuid::createUuid(), *picture,
            QFileInfo(path).fileName(), JunkStore::kThumbMax, JunkSource::Manual, JunkWindowState::defaultJunkTTL(),
            false, std::nullopt, std::nullopt);
    }
}

void JunkWindowView::embedFilePaths(const QStringList &paths)
{
    for (const QString &path : paths) {
        // Only a reference: the file stays where it is, untouched.
        JunkItem item;
        item.id = QUuid::createUuid();
        item.version = 1;
        item.kind = JunkKind::FileRef;
        // The file name serves as both the text and the reference name: "/tmp/report.pdf" is shown
        // as "report.pdf", while fileRefPath keeps the full path.
        item.plainText = QFileInfo(path).fileName();
        item.fileRefPath = path;
        item.fileRefName = item.plainText;
        item.source = JunkSource::Manual;
        // Uses the injected clock when there is one, so that a scrap's age is measured on the same
        // time as the rest of the view.
        item.createdAt = m_services.clock ? m_services.clock() : QDateTime::currentDateTime();
        item.setTTL(JunkWindowState::defaultJunkTTL());
        m_services.store->add(item);
    }
}

// Makes the three pages that renderBoard switches between. The grid does not act on scraps itself;
// it calls back into this view, which sends each action to the state, the store or a service.
QWidget *JunkWindowView::buildBoard()
{
    m_board = new QStackedWidget(this);
    m_emptyBoard = buildEmptyBoard();
    m_filteredEmpty = buildFilteredEmptyState();
    JunkMasonry::Actions actions;
    // Calling an empty std::function throws, so the optional services are tested before each use,
    // here and in the callbacks below.
    actions.onCopy = [this](const JunkItem &item) {
        if (m_services.copy)
            m_services.copy(item);
    };
    // The flag says whether the edit began in the lightbox: false from the grid, true in
    // renderLightbox.
    actions.onEdit = [this](const JunkItem &item) { m_state->editScrap(item, false); };
    actions.onDelete = [this](const JunkItem &item) { m_services.store->remove(item.id); };
    actions.onOpenFile = [this](const JunkItem &item) { openScrap(item); };
    actions.onOpenLink = [this](const JunkItem &item) {
        // A scrap without a link gives no URL and the click does nothing. FullyEncoded keeps
        // special characters percent-encoded, so a space is passed on as %20.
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
    setScrapEdits(actions, [this](const JunkItem &item) { save(item); });
    actions.onOpenLarge = [this](const JunkItem &item) { m_state->openLightbox(item); };
    JunkCard::Services cards;
    cards.store = m_services.store;
    cards.assistant = m_services.assistant;
    cards.fetchFile = m_services.fetchFile;
    cards.schedule = m_services.schedule;
    // Read once, while the board is built, and on when the preference was never stored. A later
    // change of the preference does not reach this grid.
    cards.twoFingerDelete =
        m_services.defaults->value(QString::fromLatin1(JunkCurtainView::kTwoFingerDeleteKey), true).toBool();
    m_masonry = new JunkMasonry(std::move(actions), std::move(cards), m_board);
    m_board->addWidget(m_emptyBoard);
    m_board->addWidget(m_filteredEmpty);
    m_board->addWidget(m_masonry);
    return m_board;
}

// The common end of the scrap edits made in the grid and in the lightbox: the callback passes the
// edited scrap, which goes to the store as an update under its own id.
void JunkWindowView::save(JunkItem item)
{
    m_services.store->update(item);
}

// Shared by the grid and the lightbox. A scrap with a local path is opened from there, one that
// was only offered by a device is requested, and one with neither is left alone.
void JunkWindowView::openScrap(const JunkItem &item)
{
    // An empty path counts as no path: a file id with path "" is still an offer, while the same id
    // with "/tmp/a.pdf" has arrived and opens.
    const bool offered = item.ruzodaFileID && (!item.fileRefPath || item.fileRefPath->isEmpty());
    if (offered) {
        // Not received yet: ask the device again, whatever the transfer shows now.
        if (!item.ruzodaPeer)
            return;
        // Marked before the request goes out, so a state that the fetch itself reports is not
        // overwritten by "sending".
        m_services.store->setRuzodaState(u"sending"_s, *item.ruzodaFileID);
        if (m_services.fetchFile)
            m_services.fetchFile(item);
        return;
    }
    if (item.fileRefPath && m_services.workspace)
        m_services.workspace->open(*item.fileRefPath);
}

// Redraws everything from the state. The flag blocks re-entry: if a step below makes the state
// emit changed again, that nested call returns at once instead of recursing through half-updated
// widgets.
void JunkWindowView::render()
{
    if (m_rendering)
        return;
    m_rendering = true;
    // Read once, so the board and the lightbox work from the same list within one pass.
    const QList<JunkItem> visible = m_state->visibleItems();
    renderHeader();
    renderSearch();
    renderFilters();
    renderBoard(visible);
    renderLightbox(visible);
    renderEditor();
    renderAlert();
    m_rendering = false;
}

// Runs as part of render and also directly on the capture signals, and must hold the guard in both
// cases while it sets the switches.
void JunkWindowView::renderHeader()
{
    const bool wasRendering = m_rendering;
    m_rendering = true;
    m_count->setText(QString::number(m_state->itemCount()));
    m_clearAll->setEnabled(m_state->itemCount() > 0);
    // Without a capture service both switches read as on, and clicking them has no effect on any
    // service.
    const bool capturing = !m_services.capture || m_services.capture->enabled();
    const bool sharing = !m_services.capture || m_services.capture->shareEnabled();
    const QColor text = palette().color(QPalette::WindowText);
    m_capture->setChecked(capturing);
    m_capture->setText(capturing ? u"Capturing"_s : u"Capture off"_s);
    m_capture->setIcon(SymbolImage::icon(capturing ? u"doc.on.clipboard.fill"_s : u"doc.on.clipboard"_s, text));
    m_capture->setProperty("symbol", capturing ? u"doc.on.clipboard.fill"_s : u"doc.on.clipboard"_s);
    m_share->setChecked(sharing);
    m_share->setText(sharing ? u"Sharing"_s : u"Share off"_s);
    m_share->setIcon(SymbolImage::icon(sharing ? u"dot.radiowaves.right"_s : u"wifi.slash"_s, text));
    m_share->setProperty("symbol", sharing ? u"dot.radiowaves.right"_s : u"wifi.slash"_s);
    // Restores the earlier value instead of false; inside render a plain false would lift the
    // guard while later steps are still running.
    m_rendering = wasRendering;
}

void JunkWindowView::renderBoard(const QList<JunkItem> &visible)
{
    // An empty store and an empty result are different pages: no scraps at all shows m_emptyBoard,
    // while 12 scraps with none matching the filters shows m_filteredEmpty.
    if (m_state->itemCount() == 0) {
        m_board->setCurrentWidget(m_emptyBoard);
        return;
    }
    if (visible.isEmpty()) {
        m_emptyMessage->setText(m_state->emptyStateMessage());
        const QList<JunkWindowState::EmptyAction> actions = m_state->emptyStateActions();
        // The message is refreshed in each pass, but the buttons are made anew only when the list
        // of actions differs from the one they were made for.
        if (actions != m_shownEmptyActions) {
            m_shownEmptyActions = actions;
            qDeleteAll(m_emptyButtons);
            m_emptyButtons.clear();
            for (JunkWindowState::EmptyAction action : actions) {
                auto *button = new QPushButton(JunkWindowState::emptyActionTitle(action), m_filteredEmpty);
                button->setAutoDefault(false);
                connect(button, &QPushButton::clicked, m_state, [this, action] { m_state->runEmptyAction(action); });
                m_emptyActions->addWidget(button);
                m_emptyButtons.append(button);
            }
        }
        m_board->setCurrentWidget(m_filteredEmpty);
        return;
    }
    // Shown first: the grid makes its cards for the height it has on screen.
    m_board->setCurrentWidget(m_masonry);
    m_masonry->setItems(visible, m_state->now());
}

// Has three outcomes: no position in the state closes the lightbox, an open lightbox just receives
// the new list, and otherwise a new one is created over the view.
void JunkWindowView::renderLightbox(const QList<JunkItem> &visible)
{
    if (!m_state->lightboxPosition()) {
        if (m_lightbox) {
            retire(m_lightbox);
            // deleteLater leaves the QPointer set until the event loop runs. Clearing it now lets
            // a reopening in the meantime build a new lightbox instead of updating the hidden one.
            m_lightbox = nullptr;
        }
        return;
    }
    if (m_lightbox) {
        m_lightbox->setItems(visible);
        return;
    }
    JunkLightbox::Actions actions;
    actions.onCopy = [this](const JunkItem &item) {
        if (m_services.copy)
            m_services.copy(item);
    };
    actions.onOpenFile = [this](const JunkItem &item) { openScrap(item); };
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
    actions.onEdit = [this](const JunkItem &item) { m_state->editScrap(item, true); };
    // Goes through the state, not straight to the store as in the grid, since the lightbox
    // position belongs to the state.
    actions.onDelete = [this](const JunkItem &item) { m_state->deleteFromLightbox(item); };
    setScrapEdits(actions, [this](const JunkItem &item) { save(item); });
    actions.onClose = [this] { m_state->closeLightbox(); };
    // The lightbox reads and moves its position through these two functions, so the index is held
    // in the state and not in a second copy here.
    JunkLightbox::IndexBinding binding { [this] { return m_state->lightboxIndex(); },
        [this](int i) { m_state->setLightboxIndex(i); } };
    JunkLightbox::Services services { m_services.store, m_services.assistant, m_services.clock, m_services.schedule };
    m_lightbox = new JunkLightbox(visible, std::move(binding), std::move(actions), std::move(services), this);
    m_lightbox->setFramed(false);
    // Covers the whole view. It is not in the column layout, so resizeEvent has to repeat this.
    m_lightbox->setGeometry(rect());
    m_lightbox->show();
    m_lightbox->raise();
    // A new lightbox is raised above its siblings, which would bury an editor that is already
    // open.
    if (m_editor)
        m_editor->raise();
}

void JunkWindowView::renderEditor()
{
    const JunkWindowState::Editor kind = m_state->editor();
    // Nothing to do if the kind is unchanged and its editor is still there. If the editor was
    // destroyed in some other way, the QPointer is null and the same kind is built again.
    if (kind == m_editorKind && (kind == JunkWindowState::Editor::None || m_editor))
        return;
    if (m_editor) {
        retire(m_editor);
        m_editor = nullptr;
    }
    // Stored before the early return for None as well, so the next render with no editor stops at
    // the first test.
    m_editorKind = kind;
    if (kind == JunkWindowState::Editor::None)
        return;
    // The close callbacks hold the state through a QPointer: a retired editor lives on until the
    // event loop deletes it, and a late call finds null rather than a dangling pointer.
    QPointer<JunkWindowState> state(m_state);
    QWidget *editor = nullptr;
    switch (kind) {
    case JunkWindowState::Editor::Compose:
        editor = new JunkEditorView(std::nullopt, [state](bool) {
            if (state)
                state->setComposing(false);
        }, *m_services.store, *m_services.watcher);
        break;
    case JunkWindowState::Editor::Note:
        editor = new JunkEditorView(m_state->editingItem(), [state](bool saved) {
            if (state)
                state->noteEditorClosed(saved);
        }, *m_services.store, *m_services.watcher);
        break;
    case JunkWindowState::Editor::Image:
        // The optional is dereferenced directly, so the state must have an image item whenever it
        // reports the Image kind.
        editor = new JunkImageEditorView(*m_state->imageEditingItem(), [state](bool saved) {
            if (state)
                state->imageEditorClosed(saved);
        }, *m_services.store, *m_services.watcher);
        break;
    // Already handled by the return above; listed so that the switch names this value too.
    case JunkWindowState::Editor::None:
        break;
    }
    m_editor = new FloatingEditor(editor, this);
    m_editor->setFramed(false);
    m_editor->setGeometry(rect());
    m_editor->show();
    m_editor->raise();
    // Focus goes to the editor inside, not to its floating frame, so keys reach it without a click
    // first.
    editor->setFocus();
}

JunkLightbox *JunkWindowView::lightbox() const
{
    return m_lightbox;
}

FloatingEditor *JunkWindowView::floatingEditor() const
{
    return m_editor;
}

QTimer *JunkWindowView::clock() const
{
    return m_clock;
}

// Runs on each showing, not just the first: the state is told, the assistant is refreshed, and the
// clock starts a full interval from now.
void JunkWindowView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_state->windowAppeared();
    if (m_services.assistant)
        m_services.assistant->refresh(true);
    m_clock->start();
}

void JunkWindowView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // No ticks while hidden; showEvent starts the timer again.
    m_clock->stop();
}

// The layout resizes the header, search band and board, but the two overlays float outside it and
// would keep their old size.
void JunkWindowView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_lightbox)
        m_lightbox->setGeometry(rect());
    if (m_editor)
        m_editor->setGeometry(rect());
}

// Shows the number of all scraps held, which the search and the filters do not lower.
QLabel *JunkWindowView::countBadge() const
{
    return m_count;
}

QCheckBox *JunkWindowView::captureSwitch() const
{
    return m_capture;
}

QCheckBox *JunkWindowView::shareSwitch() const
{
    return m_share;
}

QPushButton *JunkWindowView::newNoteButton() const
{
    return m_newNote;
}

QPushButton *JunkWindowView::addImageButton() const
{
    return m_addImage;
}

QPushButton *JunkWindowView::embedFileButton() const
{
    return m_embedFile;
}

QPushButton *JunkWindowView::clearAllButton() const
{
    return m_clearAll;
}

// Null unless the question is open; the box's finished handler clears the pointer.
QMessageBox *JunkWindowView::clearAllAlert() const
{
    return m_alert;
}

// Null before the first picker and again once a closed one has been deleted.
QFileDialog *JunkWindowView::fileDialog() const
{
    return m_dialog;
}

QStackedWidget *JunkWindowView::board() const
{
    return m_board;
}

QWidget *JunkWindowView::emptyBoard() const
{
    return m_emptyBoard;
}

QWidget *JunkWindowView::filteredEmptyState() const
{
    return m_filteredEmpty;
}

QLabel *JunkWindowView::emptyMessage() const
{
    return m_emptyMessage;
}

// A copy of the list, but the buttons in it are the live ones: renderBoard deletes them when the
// offered actions change, so don't keep the pointers.
QList<QPushButton *> JunkWindowView::emptyActionButtons() const
{
    return m_emptyButtons;
}

JunkMasonry *JunkWindowView::masonry() const
{
    return m_masonry;
}
