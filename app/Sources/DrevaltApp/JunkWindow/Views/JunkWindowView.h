/*
 * Declares the board widget together with the bundle of services it works with. The services come
 * in through the constructor, which defaults to the shared ones, so a host or a test can put in
 * its own clock, store or callbacks. Public slots of work such as openScrap and addImageFiles can
 * be called directly, without going through a button or a dialog. The private build functions run
 * once at construction, while the render functions run again and again to bring the widgets in
 * line with m_state.
 */
#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include <QHash>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include "Junk/JunkFilter.h"
#include "Junk/JunkItem.h"
#include "Junk/JunkStore.h"
#include "JunkWindow/JunkWindowState.h"

// Named only as pointer types here, so the headers of these classes are needed just where their
// members are used.
class ClipboardCapture;
class FloatingEditor;
class JunkAssistant;
class JunkClipboardWatcher;
class JunkLightbox;
class JunkMasonry;
class QCheckBox;
class QFileDialog;
class QLabel;
class QLineEdit;
class QMessageBox;
class QPushButton;
class QStackedWidget;
class QTimer;
class QToolButton;
class QHBoxLayout;
class Workspace;

// The Zozi Zore board: a header of switches and add actions, the search box with Smart find,
// the filter row, and the grid of scraps or an empty state, with the lightbox and the editors
// floating over it. Embedded in the simple window's Zozi Zore tab, or alone in the Zozi Zore
// window, which alone answers the store's preview and compose requests.
class JunkWindowView : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(JunkWindowView)

public:
    // Set as the widget's minimum size by the constructor.
    static constexpr QSize kMinimumSize { 560, 420 };
    // Four ticks a minute; the default for Services::clockInterval.
    static constexpr std::chrono::seconds kClockInterval { 15 };

    // Everything the view reaches outside itself. The pointers are borrowed and must outlive the
    // view. A store is required, and a watcher too as soon as an editor opens; a null defaults is
    // replaced by the shared one, and the view checks capture, assistant and workspace before
    // using them itself.
    struct Services {
        JunkStore *store = nullptr;
        JunkSearchEngine *engine = nullptr;
        ClipboardCapture *capture = nullptr;
        JunkAssistant *assistant = nullptr;
        JunkClipboardWatcher *watcher = nullptr;
        Workspace *workspace = nullptr;
        UserDefaults *defaults = nullptr;
        // When empty, embedFilePaths stamps new scraps with the system time.
        std::function<QDateTime()> clock;
        JunkStore::Scheduler schedule;
        std::chrono::milliseconds clockInterval = kClockInterval;
        JunkSearchEngine::SmartFilterModel model;
        // Handed on to JunkWindowState; shared() leaves it empty.
        std::function<bool()> hasEmbedder;
        // This and the two callbacks below may be empty, in which case the view skips the action.
        std::function<void(const JunkItem &)> copy;
        std::function<void(const QString &path)> copyPath;
        // Asks the paired device for a file it offered.
        std::function<void(const JunkItem &)> fetchFile;

        // The shared objects, the system clock, main-thread timers and the bridge's fetch.
        static Services shared();
    };

    explicit JunkWindowView(bool handlesStoreRequests = false, Services services = Services::shared(),
        QWidget *parent = nullptr);
    ~JunkWindowView() override;

    bool handlesStoreRequests() const;
    JunkWindowState *state() const;

    // The window's actions.
    void openScrap(const JunkItem &item);
    // Opens a picker and returns immediately; nothing is added until the user accepts a choice.
    void addImages();
    void embedFiles();
    // Asks first: the scraps go only after the destructive button is clicked.
    void askClearAll();
    // Each chosen file, in order; the dialogs end here.
    void addImageFiles(const QStringList &paths);
    // Stores references to the paths, whereas addImageFiles loads each picture and gives it to the
    // store.
    void embedFilePaths(const QStringList &paths);

    // Parts, for the tests and the hosts.
    QLabel *countBadge() const;
    QCheckBox *captureSwitch() const;
    QCheckBox *shareSwitch() const;
    QPushButton *newNoteButton() const;
    QPushButton *addImageButton() const;
    QPushButton *embedFileButton() const;
    QPushButton *clearAllButton() const;
    QMessageBox *clearAllAlert() const;
    QFileDialog *fileDialog() const;
    QWidget *searchBox() const;
    QLineEdit *searchField() const;
    QToolButton *smartFindButton() const;
    QLabel *smartFindSubtitle() const;
    QToolButton *clearSearchButton() const;
    QToolButton *dateMenuButton() const;
    QToolButton *categoryChip(JunkFilter filter) const;
    QToolButton *deviceMenuButton() const;
    QToolButton *colorChip(JunkColor color) const;
    QToolButton *clearColorButton() const;
    // Its current page tells which of the two empty states or the grid is on view.
    QStackedWidget *board() const;
    QWidget *emptyBoard() const;
    QWidget *filteredEmptyState() const;
    QLabel *emptyMessage() const;
    QList<QPushButton *> emptyActionButtons() const;
    JunkMasonry *masonry() const;
    JunkLightbox *lightbox() const;
    FloatingEditor *floatingEditor() const;
    QTimer *clock() const;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    class SearchBox;

    QWidget *buildHeader();
    QWidget *buildSearchBand();
    QWidget *buildBoard();
    QWidget *buildEmptyBoard();
    QWidget *buildFilteredEmptyState();
    void buildFilterRow(QHBoxLayout *row);
    // The full redraw. The functions below are its steps, and renderHeader is also used alone when
    // a capture setting changes.
    void render();
    void renderHeader();
    void renderSearch();
    void renderFilters();
    void renderBoard(const QList<JunkItem> &visible);
    void renderLightbox(const QList<JunkItem> &visible);
    void renderEditor();
    void renderAlert();
    void rebuildDeviceMenu();
    void save(JunkItem item);
    QFileDialog *makeFileDialog();

    // Kept for the life of the view, because the button and card callbacks read the services from
    // here at the moment they run.
    Services m_services;
    JunkWindowState *m_state = nullptr;
    QTimer *m_clock = nullptr;

    QLabel *m_count = nullptr;
    QCheckBox *m_capture = nullptr;
    QCheckBox *m_share = nullptr;
    QPushButton *m_newNote = nullptr;
    QPushButton *m_addImage = nullptr;
    QPushButton *m_embedFile = nullptr;
    QPushButton *m_clearAll = nullptr;
    // Both dialogs delete themselves on closing, so guarded pointers are used; a raw one would be
    // left dangling.
    QPointer<QMessageBox> m_alert;
    QPointer<QFileDialog> m_dialog;

    SearchBox *m_searchBox = nullptr;
    QToolButton *m_smartFind = nullptr;
    QLabel *m_smartTitle = nullptr;
    QLabel *m_smartSubtitle = nullptr;
    QLabel *m_smartSymbol = nullptr;
    QWidget *m_smartDivider = nullptr;
    QLineEdit *m_field = nullptr;
    QToolButton *m_clearSearch = nullptr;
    QToolButton *m_dateMenu = nullptr;

    QHash<JunkFilter, QToolButton *> m_categoryChips;
    QToolButton *m_deviceMenu = nullptr;
    QStringList m_deviceMenuNames;
    std::optional<QString> m_deviceMenuChosen;
    QWidget *m_colorFilters = nullptr;
    QHash<JunkColor, QToolButton *> m_colorChips;
    QToolButton *m_clearColor = nullptr;

    QStackedWidget *m_board = nullptr;
    QWidget *m_emptyBoard = nullptr;
    QWidget *m_filteredEmpty = nullptr;
    QLabel *m_emptyMessage = nullptr;
    QHBoxLayout *m_emptyActions = nullptr;
    QList<QPushButton *> m_emptyButtons;
    // The actions that m_emptyButtons was made for. The two change together; if they got out of
    // step, renderBoard would keep the wrong buttons.
    QList<JunkWindowState::EmptyAction> m_shownEmptyActions;
    JunkMasonry *m_masonry = nullptr;

    // Null while no lightbox is wanted. A retired one may still exist, hidden, for a moment after
    // this is cleared.
    QPointer<JunkLightbox> m_lightbox;
    QPointer<FloatingEditor> m_editor;
    // The kind m_editor was made for, compared with the state's kind to decide whether to replace
    // the editor.
    JunkWindowState::Editor m_editorKind = JunkWindowState::Editor::None;
    // True while widgets are being written from the state. It stops nested renders and tells the
    // switch handlers that a toggle did not come from the user.
    bool m_rendering = false;
};
