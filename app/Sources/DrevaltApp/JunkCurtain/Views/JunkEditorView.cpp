/*
 * Lays out a note card around one RichTextDocument and turns its contents into a new store entry.
 * The header buttons, shortcuts and link popover act through a coordinator that arrives by signal
 * and is checked before use, while the document's own signals drive the Save button and the image
 * size bar. An opened item is read into the document on the first show, not in the constructor.
 * Saving has two stages: the note goes into the store at once, but success is reported only from
 * the whenSaved callback, and m_saving blocks a second save in between.
 */
#include "JunkCurtain/Views/EditorDivider.h"
#include "JunkCurtain/Views/JunkEditorView.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineF>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QShortcut>
#include <QTextDocument>
#include <QVBoxLayout>

#include "Foundation/Base64.h"
#include "Junk/JunkClipboardWatcher.h"
#include "Junk/JunkStore.h"
#include "JunkCurtain/Views/RichTextDocument.h"
#include "JunkCurtain/Views/RichTextEditor.h"
#include "JunkCurtain/Views/RichTextStorage.h"
#include "JunkCurtain/Views/ToolbarIconButton.h"
#include "JunkCurtain/Views/JunkColorPalette.h"
#include "Platform/Pasteboard.h"
#include "Platform/Views/AnchoredPopover.h"
#include "Platform/Views/RtfdCodec.h"
#include "Platform/Views/SymbolImage.h"

using namespace Qt::StringLiterals;
using Trait = RichTextEditorCoordinator::FontTrait;

namespace
{

// The pixmap is rendered once, at the parent's pixel ratio at that moment. The symbol name doubles
// as the object name.
QLabel *noteSymbolLabel(const QString &symbol, const QColor &tint, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(symbol);
    label->setPixmap(SymbolImage::pixmap(symbol, QSize(14, 14), tint, parent->devicePixelRatioF()));
    return label;
}

// A display text keeps to one line of link text: control characters and line or paragraph
// breaks become spaces.
QString singleLineLinkText(const QString &text)
{
    // Characters are swapped one for one, so the length stays the same: "a", carriage return, line
    // feed, "b" comes out as "a", two spaces, "b".
    QString out = text;
    for (QChar &c : out) {
        const QChar::Category category = c.category();
        // Tabs are control characters too, so they also turn into spaces.
        if (category == QChar::Other_Control || category == QChar::Separator_Line || category == QChar::Separator_Paragraph)
            c = u' ';
    }
    return out;
}

// The grip in the card's bottom-right corner; a drag of at least 10 points resizes the card.
class NoteResizeGrip final : public QWidget
{
public:
    // `dragged` receives the whole offset since the press, not the step since the last move;
    // `ended` runs once, on the release after a real drag.
    NoteResizeGrip(std::function<void(QPoint)> dragged, std::function<void()> ended, QWidget *parent)
        : QWidget(parent)
        , m_dragged(std::move(dragged))
        , m_ended(std::move(ended))
    {
        setObjectName(u"resizeGrip"_s);
        setFixedSize(24, 24);
        setCursor(Qt::SizeFDiagCursor);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor ink = palette().color(QPalette::PlaceholderText);
        SymbolImage::paint(painter, u"arrow.up.left.and.arrow.down.right"_s, QRectF(6, 6, 12, 12), ink, ink);
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        // Global coordinates are needed because the grip moves with the card's corner during the
        // drag, so a position local to the grip would shift under a still pointer.
        m_press = event->globalPosition().toPoint();
        m_dragging = false;
    }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        const QPoint translation = event->globalPosition().toPoint() - m_press;
        // The threshold counts only until it is first reached. An offset of (6, 8) has length 10
        // and starts the drag; after that smaller offsets pass too, so the card can be dragged
        // back to its starting size.
        if (!m_dragging && QLineF(QPointF(), QPointF(translation)).length() < 10)
            return;
        m_dragging = true;
        m_dragged(translation);
    }
    void mouseReleaseEvent(QMouseEvent *) override
    {
        // A plain click never reached the threshold, so it ends without a callback.
        if (m_dragging)
            m_ended();
        m_dragging = false;
    }

private:
    std::function<void(QPoint)> m_dragged;
    std::function<void()> m_ended;
    QPoint m_press;
    bool m_dragging = false;
};

} // namespace

// An opened item's lifetime in seconds is mapped to one of the JunkTTL choices, because the picker
// can show nothing else; a new note takes the default. The document exists before build() runs,
// since the editor and both document connections made there need it.
JunkEditorView::JunkEditorView(const std::optional<JunkItem> &item, std::function<void(bool)> onClose, JunkStore &store,
    JunkClipboardWatcher &watcher, QWidget *parent)
    : QWidget(parent)
    , m_item(item)
    , m_onClose(std::move(onClose))
    , m_store(&store)
    , m_watcher(&watcher)
    , m_document(new RichTextDocument(this))
    , m_lifetime(item ? JunkTTL::nearest(item->ttlSeconds) : JunkTTL::defaultLifetime())
{
    build();
}

JunkEditorView::JunkEditorView(const std::optional<JunkItem> &item, std::function<void(bool)> onClose, QWidget *parent)
    : JunkEditorView(item, std::move(onClose), JunkStore::shared(), JunkClipboardWatcher::shared(), parent)
{
}

// The popover is a window of its own and may have gone already, in which case the QPointer is
// null. Deferred deletion lets a handler of the popover that is still running finish first.
JunkEditorView::~JunkEditorView()
{
    if (m_linkPopover)
        m_linkPopover->deleteLater();
}

// Creates the widgets from top to bottom, then wires them up. The order matters at the end:
// refreshSaveButton() needs the button made by buildFooter(), and applyCardSize() leads to
// resizeEvent(), which uses the grip.
void JunkEditorView::build()
{
    setObjectName(u"noteEditor"_s);
    setAttribute(Qt::WA_TranslucentBackground);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader());
    column->addWidget(editorDivider(Qt::Horizontal));
    column->addWidget(buildImageSizeBar());

    auto *body = new QVBoxLayout;
    body->setContentsMargins(16, 12, 16, 12);
    m_editor = new RichTextEditor(m_document, tr("Jot a quick note — it'll auto-clear when its timer runs out."), true, this);
    m_editor->setObjectName(u"noteBody"_s);
    m_editor->setMinimumSize(420, 240);
    // The coordinator is null until the editor announces it, which is why the actions test
    // m_coordinator when they run and not when they are connected.
    connect(m_editor, &RichTextEditor::coordinatorReady, this,
        [this](RichTextEditorCoordinator *coordinator) { m_coordinator = coordinator; });
    body->addWidget(m_editor, 1);
    column->addLayout(body, 1);
    column->addWidget(editorDivider(Qt::Horizontal));
    column->addWidget(buildFooter());

    // Emptiness can change with any edit, so the Save button is worked out again on each change of
    // the text.
    connect(m_document, &RichTextDocument::attributedStringChanged, this, &JunkEditorView::refreshSaveButton);

    const auto shortcut = [this](const QKeySequence &keys, std::function<void()> action) {
        auto *key = new QShortcut(keys, this);
        // The keys work only while the focus is on the card or one of its children, so the rest of
        // the window keeps its own use of them.
        key->setContext(Qt::WidgetWithChildrenShortcut);
        connect(key, &QShortcut::activated, this, std::move(action));
    };
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_B), [this] {
        if (m_coordinator)
            m_coordinator->toggleTrait(Trait::Bold);
    });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_I), [this] {
        if (m_coordinator)
            m_coordinator->toggleTrait(Trait::Italic);
    });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_U), [this] {
        if (m_coordinator)
            m_coordinator->toggleUnderline();
    });
    shortcut(QKeySequence(Qt::Key_Escape), [this] {
        if (m_onClose)
            m_onClose(false);
    });
    // In the body Return starts a new line: the text view takes it before any shortcut.
    for (const int key : { int(Qt::Key_Return), int(Qt::Key_Enter) }) {
        // The button's state has to be tested here because save() on an empty document closes the
        // card; without the test, Return on a blank note would act as Cancel.
        shortcut(QKeySequence(key), [this] {
            if (m_save->isEnabled())
                save();
        });
    }

    // The grip is in no layout, so that it can lie over the footer's corner; resizeEvent() places
    // it.
    m_grip = new NoteResizeGrip([this](QPoint translation) { resizeDragged(translation); }, [this] { resizeEnded(); }, this);
    refreshSaveButton();
    applyCardSize();
}

// Builds the title and the formatting buttons. The title depends on whether an item was opened,
// the same test that picks the Save button's caption.
QWidget *JunkEditorView::buildHeader()
{
    auto *header = new QWidget(this);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(10);
    auto *title = new QLabel(m_item ? tr("Edit note") : tr("New note"), header);
    title->setObjectName(u"title"_s);
    QFont headline = title->font();
    headline.setBold(true);
    title->setFont(headline);
    row->addWidget(title);
    row->addStretch(1);
    // Returning the button lets the link button be kept as the popover's anchor; the other results
    // are dropped, as the layout and header hold those buttons.
    const auto add = [&](const QString &icon, const QString &help, std::function<void()> action) {
        auto *button = new ToolbarIconButton(icon, help, std::move(action), header);
        row->addWidget(button);
        return button;
    };
    add(u"bold"_s, tr("Bold"), [this] {
        if (m_coordinator)
            m_coordinator->toggleTrait(Trait::Bold);
    });
    add(u"italic"_s, tr("Italic"), [this] {
        if (m_coordinator)
            m_coordinator->toggleTrait(Trait::Italic);
    });
    add(u"underline"_s, tr("Underline"), [this] {
        if (m_coordinator)
            m_coordinator->toggleUnderline();
    });
    add(u"chevron.left.forwardslash.chevron.right"_s, tr("Monospace"), [this] {
        if (m_coordinator)
            m_coordinator->applyMonospace();
    });
    // The fixed length of 16 keeps this divider a short stroke between the two groups of buttons.
    row->addWidget(editorDivider(Qt::Vertical, 16));
    add(u"list.bullet"_s, tr("Bullet list"), [this] {
        if (m_coordinator)
            m_coordinator->prefixSelectedLines(u"• "_s);
    });
    add(u"list.number"_s, tr("Numbered list"), [this] {
        if (m_coordinator)
            m_coordinator->numberSelectedLines();
    });
    m_linkButton = add(u"link"_s, tr("Insert link"), [this] { showLinkPopover(); });
    add(u"photo"_s, tr("Insert image"), [this] { chooseImage(); });
    return header;
}

// The bar and the divider under it share one container, so hiding the container leaves no stray
// line in the column.
QWidget *JunkEditorView::buildImageSizeBar()
{
    m_imageSizeBar = new QWidget(this);
    m_imageSizeBar->setObjectName(u"imageSizeBar"_s);
    auto *column = new QVBoxLayout(m_imageSizeBar);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *bar = new QWidget(m_imageSizeBar);
    // A plain child widget paints no background of its own, so without this the card's tint would
    // show through the bar.
    bar->setAutoFillBackground(true);
    bar->setBackgroundRole(QPalette::Base);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 6, 16, 6);
    row->setSpacing(8);
    const QColor secondary = palette().color(QPalette::PlaceholderText);
    row->addWidget(noteSymbolLabel(u"photo"_s, secondary, bar));
    auto *caption = new QLabel(tr("Image size:"), bar);
    QFont small = caption->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    caption->setFont(small);
    QPalette grey = caption->palette();
    grey.setColor(QPalette::WindowText, secondary);
    caption->setPalette(grey);
    row->addWidget(caption);
    // "Fit" carries no width at all, so resizeSelectedImage() gets an empty optional in place of a
    // number.
    const std::pair<QString, std::optional<qreal>> chips[] = {
        { tr("Small"), 160 }, { tr("Medium"), 320 }, { tr("Large"), 520 }, { tr("Fit"), std::nullopt } };
    for (const auto &[title, width] : chips) {
        auto *chip = new AnimatedChipButton(title, bar);
        // The width is copied into the lambda: the chips array is local and gone by the time a
        // chip is clicked.
        connect(chip, &QAbstractButton::clicked, this, [this, width = width] {
            if (m_coordinator)
                m_coordinator->resizeSelectedImage(width);
        });
        row->addWidget(chip);
    }
    row->addStretch(1);
    column->addWidget(bar);
    column->addWidget(editorDivider(Qt::Horizontal));
    // The signal reports changes only, so the state at the start has to be read once here.
    m_imageSizeBar->setVisible(m_document->imageSelected());
    connect(m_document, &RichTextDocument::imageSelectedChanged, this,
        [this] { m_imageSizeBar->setVisible(m_document->imageSelected()); });
    return m_imageSizeBar;
}

QWidget *JunkEditorView::buildFooter()
{
    auto *footer = new QWidget(this);
    auto *row = new QHBoxLayout(footer);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(12);
    row->addWidget(noteSymbolLabel(u"timer"_s, palette().color(QPalette::PlaceholderText), footer));
    m_lifetimePicker = new QComboBox(footer);
    m_lifetimePicker->setObjectName(u"lifetime"_s);
    m_lifetimePicker->setAccessibleName(tr("Auto-clear after"));
    m_lifetimePicker->setFixedWidth(130);
    // Entries are added in the order of allCases(), so a picker index is also an index into that
    // list. The handler below and setLifetime() both rely on this.
    for (const JunkTTL &ttl : JunkTTL::allCases())
        m_lifetimePicker->addItem(ttl.label(), ttl.rawValue());
    m_lifetimePicker->setCurrentIndex(int(JunkTTL::allCases().indexOf(m_lifetime)));
    // Connected only after the list is filled and the choice is set: adding the first entry
    // already moves the index from -1 to 0, which would overwrite m_lifetime with the first
    // choice.
    connect(m_lifetimePicker, &QComboBox::currentIndexChanged, this, [this](int index) {
        // Index -1 means that nothing is selected; m_lifetime then keeps its last value.
        if (index >= 0 && index < JunkTTL::allCases().size())
            m_lifetime = JunkTTL::allCases().at(index);
    });
    row->addWidget(m_lifetimePicker);
    m_error = new QLabel(footer);
    m_error->setObjectName(u"saveError"_s);
    m_error->setWordWrap(true);
    QPalette red = m_error->palette();
    red.setColor(QPalette::WindowText, QColor(0xd7, 0x26, 0x1e));
    m_error->setPalette(red);
    // The label stays hidden until a save fails, and save() hides it again at the start of the
    // next try.
    m_error->hide();
    row->addWidget(m_error, 1);
    row->addStretch(1);
    auto *cancel = new QPushButton(tr("Cancel"), footer);
    cancel->setObjectName(u"cancel"_s);
    connect(cancel, &QPushButton::clicked, this, [this] {
        if (m_onClose)
            m_onClose(false);
    });
    row->addWidget(cancel);
    m_save = new QPushButton(m_item ? tr("Save a copy") : tr("Add to Junk"), footer);
    m_save->setObjectName(u"save"_s);
    m_save->setDefault(true);
    connect(m_save, &QPushButton::clicked, this, &JunkEditorView::save);
    row->addWidget(m_save);
    return footer;
}

RichTextDocument *JunkEditorView::document() const
{
    return m_document;
}

RichTextEditor *JunkEditorView::editor() const
{
    return m_editor;
}

RichTextEditorCoordinator *JunkEditorView::coordinator() const
{
    return m_coordinator;
}

JunkTTL JunkEditorView::lifetime() const
{
    return m_lifetime;
}

// Goes through the picker so that the control and m_lifetime stay in step: the index change runs
// the handler that sets the field. A value already selected causes no signal and needs none.
void JunkEditorView::setLifetime(JunkTTL lifetime)
{
    m_lifetimePicker->setCurrentIndex(int(JunkTTL::allCases().indexOf(lifetime)));
}

QSize JunkEditorView::cardSize() const
{
    return m_size;
}

// A clear result doubles as "no label": paintEvent() tests its alpha and then leaves out both wash
// and border.
QColor JunkEditorView::tint() const
{
    if (m_item && m_item->color)
        return JunkColorPalette::color(*m_item->color);
    return Qt::transparent;
}

bool JunkEditorView::didLoad() const
{
    return m_didLoad;
}

// A closed popover can still exist as an object, so visibility is tested as well as the pointer.
bool JunkEditorView::isLinkPopoverShown() const
{
    return m_linkPopover && m_linkPopover->isVisible();
}

QString JunkEditorView::linkAddress() const
{
    return m_linkAddress;
}

QString JunkEditorView::linkText() const
{
    return m_linkText;
}

// Tries the item's forms from richest to plainest: the RTFD container, then the HTML, then the
// plain text. The first usable one fills the document.
void JunkEditorView::loadItem()
{
    if (m_didLoad)
        return;
    // Set before anything is read and also when there is no item, so that hiding and showing the
    // card again cannot replace what the user has typed since.
    m_didLoad = true;
    if (!m_item)
        return;
    if (m_item->richRTFDBase64) {
        // Text that is not strict Base64 falls through to the HTML. Once the decoding succeeds the
        // later forms are not tried, whatever the bytes turn out to hold.
        if (const std::optional<QByteArray> bytes = Base64::decodeStrict(m_item->richRTFDBase64->toUtf8())) {
            // Bytes that are not a readable container leave the body empty.
            m_document->loadRTFD(*bytes);
            return;
        }
    }
    QTextDocument *storage = m_document->textStorage();
    bool loaded = false;
    if (m_item->richHTML) {
        // Read apart first: markup with no text and no picture in it counts as unreadable.
        RichTextStorage parsed;
        // Parsing in a scratch storage leaves the document untouched when the markup turns out to
        // be empty, so the plain text can still be used.
        parsed.setHtml(*m_item->richHTML);
        if (!parsed.isEmpty()) {
            storage->setHtml(*m_item->richHTML);
            loaded = true;
        }
    }
    if (!loaded && !m_item->plainText.isEmpty())
        storage->setPlainText(m_item->plainText);
    // The HTML and plain-text branches wrote straight into the storage, so the result is handed to
    // the document once more through its own setter. The RTFD branch has returned by now.
    m_document->setAttributedString(m_document->copyOfStorage());
}

// Pictures are replaced before trimming, so one at either end leaves no space behind: "a",
// picture, "b" gives "a b", while a lone picture gives an empty string, which save() replaces with
// kImageOnlyText.
QString JunkEditorView::cleanedText(const QString &storageText)
{
    QString text = storageText;
    text.replace(QChar::ObjectReplacementCharacter, u' ');
    return text.trimmed();
}

// The test runs on a lower-case copy, so a scheme typed in capitals counts too; the address
// returned keeps the case as typed.
QString JunkEditorView::linkAddressFor(const QString &typed)
{
    return typed.toLower().startsWith(u"http"_s) ? typed : u"https://"_s + typed;
}

// Builds a fresh item from the document, adds it to the store and leaves the rest to the whenSaved
// callback. Everything the callback needs is captured by value, since the body can still be edited
// while the write is under way.
void JunkEditorView::save()
{
    // The store and watcher are not owned here and may be gone. m_saving stops a second call from
    // adding the same note twice.
    if (!m_store || !m_watcher || m_saving)
        return;
    QTextDocument *storage = m_document->textStorage();
    // With nothing to store, saving counts as cancelling: the card closes and reports false.
    if (storage->isEmpty()) {
        if (m_onClose)
            m_onClose(false);
        return;
    }
    const QString html = m_document->htmlString();
    const std::optional<QByteArray> rtfd = m_document->rtfdData();
    const QString cleaned = cleanedText(storage->toPlainText());

    JunkItem note;
    note.id = QUuid::createUuid();
    note.version = 1;
    note.kind = JunkKind::RichText;
    note.plainText = cleaned.isEmpty() ? QString::fromLatin1(kImageOnlyText) : cleaned;
    if (!html.isEmpty())
        note.richHTML = html;
    if (rtfd)
        note.richRTFDBase64 = QString::fromLatin1(Base64::encode(*rtfd));
    note.source = JunkSource::Manual;
    // Whole seconds, as the store file keeps them.
    note.createdAt = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch(), Qt::UTC);
    // The expiry is counted from the rounded creation time, so the two stored times differ by
    // exactly ttlSeconds.
    note.ttlSeconds = m_lifetime.seconds();
    note.expiresAt = JunkItem::addingSeconds(note.createdAt, note.ttlSeconds);
    // A reworked note keeps the pin and colour of the item it came from; a new one starts unpinned
    // and without a colour.
    note.pinned = m_item ? m_item->pinned : false;
    note.color = m_item ? m_item->color : std::nullopt;
    // Raised before the store is called, so that the refresh below disables Save until the
    // callback clears the flag.
    m_saving = true;
    m_error->hide();
    refreshSaveButton();
    m_store->add(note);
    // A note that never reached the disk would be gone at the next start: the card stays open
    // with the note, saying so, and the clipboard is left alone.
    m_store->whenSaved(
        this, [this, id = note.id, html, cleaned, plain = note.plainText](const std::optional<QString> &error) {
            // Cleared first, because refreshSaveButton() reads it: on failure the button has to
            // come back for another try.
            m_saving = false;
            if (error) {
                // The note is already in the store's list, so a failed write takes it out by its
                // id. The next try makes a new id.
                if (m_store)
                    m_store->remove(id);
                m_error->setText(tr("Couldn't save the note: %1").arg(*error));
                m_error->show();
                refreshSaveButton();
                return;
            }
            if (m_watcher && !html.isEmpty())
                m_watcher->copyHTML(html, cleaned);
            else
                Pasteboard::setString(plain);
            // Comes last because the presenter removes the card in response; nothing here touches
            // a member afterwards.
            if (m_onClose)
                m_onClose(true);
        });
}

void JunkEditorView::showLinkPopover()
{
    // Clicking the link button again while the popover is open must not stack a second one on top.
    if (isLinkPopoverShown())
        return;
    auto *content = new QWidget;
    content->setObjectName(u"linkPopover"_s);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(8);
    auto *title = new QLabel(tr("Insert link"), content);
    QFont headline = title->font();
    headline.setBold(true);
    title->setFont(headline);
    column->addWidget(title);
    // Both fields start from the remembered values. Only insertTypedLink() clears them, so text
    // left behind by Cancel is there again at the next opening.
    auto *address = new QLineEdit(m_linkAddress, content);
    address->setObjectName(u"linkAddress"_s);
    address->setPlaceholderText(tr("https://…"));
    address->setFixedWidth(260);
    column->addWidget(address);
    auto *text = new QLineEdit(m_linkText, content);
    text->setObjectName(u"linkText"_s);
    text->setPlaceholderText(tr("Display text (optional)"));
    text->setFixedWidth(260);
    column->addWidget(text);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(tr("Cancel"), content);
    cancel->setObjectName(u"linkCancel"_s);
    auto *insert = new QPushButton(tr("Insert"), content);
    insert->setObjectName(u"linkInsert"_s);
    insert->setDefault(true);
    insert->setEnabled(!m_linkAddress.isEmpty());
    buttons->addWidget(cancel);
    buttons->addWidget(insert);
    column->addLayout(buttons);

    // Each keystroke is copied into the member, so the typed values outlive the popover's widgets.
    connect(address, &QLineEdit::textChanged, this, [this, insert](const QString &typed) {
        m_linkAddress = typed;
        insert->setEnabled(!typed.isEmpty());
    });
    connect(text, &QLineEdit::textChanged, this, [this](const QString &typed) { m_linkText = typed; });
    // Return in either field goes through the button: click() does nothing on a disabled one, so
    // an empty address cannot be inserted this way.
    connect(address, &QLineEdit::returnPressed, insert, &QPushButton::click);
    connect(text, &QLineEdit::returnPressed, insert, &QPushButton::click);
    m_linkPopover = new AnchoredPopover(content, m_linkButton);
    connect(cancel, &QPushButton::clicked, m_linkPopover, &QWidget::close);
    connect(insert, &QPushButton::clicked, this, [this] {
        if (!m_linkAddress.isEmpty())
            insertTypedLink(m_linkAddress, m_linkText);
    });
    m_linkPopover->popUp();
    // The focus is set once the popover is up, so typing starts in the address field.
    address->setFocus();
}

void JunkEditorView::insertTypedLink(const QString &address, const QString &text)
{
    if (m_coordinator) {
        // Pasted text may hold line breaks, which would split the link: "a", line feed, "b" is
        // shown as "a b". An empty text is passed on as no text at all.
        const QString shown = singleLineLinkText(text);
        m_coordinator->insertLink(linkAddressFor(address), shown.isEmpty() ? std::nullopt : std::optional<QString>(shown));
    }
    // The popover passes these two members in by reference, so they may be cleared only after the
    // link has been inserted; earlier, `address` and `text` would be empty.
    m_linkAddress.clear();
    m_linkText.clear();
    if (m_linkPopover)
        m_linkPopover->close();
}

void JunkEditorView::chooseImage()
{
    QFileDialog dialog(this, tr("Insert image"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    QStringList patterns;
    // The filter is built from the formats Qt can read on this machine, giving patterns such as
    // "*.png *.jpg", so the chooser offers what insertImageFile() can try to decode.
    for (const QByteArray &format : QImageReader::supportedImageFormats())
        patterns.append(u"*."_s + QString::fromLatin1(format));
    dialog.setNameFilter(tr("Images (%1)").arg(patterns.join(u' ')));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    insertImageFile(dialog.selectedFiles().constFirst());
}

bool JunkEditorView::insertImageFile(const QString &path)
{
    if (!m_coordinator)
        return false;
    QImageReader reader(path);
    // The size comes from the file's header, before any pixels are decoded. A picture over the
    // side limit is refused without spending memory on it, and so is one whose format cannot tell
    // its size.
    const QSize size = reader.size();
    if (!reader.canRead() || !size.isValid() || size.width() > RtfdCodec::kMaxImageSide
        || size.height() > RtfdCodec::kMaxImageSide)
        return false;
    const QImage image = reader.read();
    // A good header can still be followed by damaged data, which shows only when the pixels are
    // read.
    if (image.isNull())
        return false;
    m_coordinator->insertImage(image);
    return true;
}

void JunkEditorView::resizeDragged(QPoint translation)
{
    // The offset counts from the press, so it is added to the size at the start of the drag and
    // not to the current one. From 760 by 560, an offset of (-400, 50) gives 360 by 610, and the
    // width is then raised to the minimum of 460.
    m_size = QSize(std::max(m_resizeBase.width() + translation.x(), kMinimumSize.width()),
        std::max(m_resizeBase.height() + translation.y(), kMinimumSize.height()));
    applyCardSize();
}

void JunkEditorView::resizeEnded()
{
    // The next drag starts from here; without this step it would jump back to the size before the
    // last one.
    m_resizeBase = m_size;
}

void JunkEditorView::applyCardSize()
{
    // A fixed size sets minimum and maximum together, so neither the contents nor the presenter's
    // layout can stretch the card away from m_size.
    setFixedSize(m_size);
}

// Called whenever one of its two inputs changes: on edits of the document, and when a save starts
// or fails.
void JunkEditorView::refreshSaveButton()
{
    m_save->setEnabled(!m_document->isEmpty() && !m_saving);
}

void JunkEditorView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Later showings also come through here; m_didLoad turns those calls into nothing.
    loadItem();
}

// The card's own background is translucent, so the corners outside the rounded path stay clear.
// The window colour goes down first and the faint wash over it.
void JunkEditorView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
    painter.fillPath(card, palette().color(QPalette::Window));
    const QColor label = tint();
    if (label.alpha() == 0)
        return;
    QColor wash = label;
    wash.setAlphaF(0.10);
    painter.fillPath(card, wash);
    QColor border = label;
    border.setAlphaF(0.55);
    QPainterPath inner;
    // A pen 2 wide straddles its path by 1 on each side, so the path is pulled in by 1 to keep the
    // border within the widget. The radius drops from 16 to 15 to follow the outer corner evenly.
    inner.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), kCornerRadius - 1, kCornerRadius - 1);
    painter.setPen(QPen(border, 2));
    painter.drawPath(inner);
}

void JunkEditorView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // On a card of 760 by 560 the 24-pixel grip lands at (736, 536). Raising it keeps the footer
    // from covering it and taking its mouse presses.
    m_grip->move(width() - m_grip->width(), height() - m_grip->height());
    m_grip->raise();
}
