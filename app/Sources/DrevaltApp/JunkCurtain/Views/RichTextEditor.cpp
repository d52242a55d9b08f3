/*
 * Puts a text edit directly on the document's storage and leaves formatting, image insertion and
 * the placeholder's state to a coordinator. Pasted and dropped data is tried as an image, then as
 * local picture files, then as HTML, then as plain text. Four Ctrl shortcuts are taken out before
 * the base class sees the key. Resizing and scrolling are passed on to the coordinator, since both
 * move a selected image. The find field is a child widget whose keys are watched through the event
 * filter.
 */
#include "JunkCurtain/Views/RichTextEditor.h"

#include <QGuiApplication>
#include <QImageReader>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocumentFragment>
#include <QTextFrame>
#include <QTimer>

#include "JunkCurtain/Views/RichTextDocument.h"
#include "JunkCurtain/Views/RichTextStorage.h"
#include "Platform/Views/RtfdCodec.h"

using namespace Qt::StringLiterals;

namespace
{

// Pasted HTML without its pictures: they name files or addresses, and nothing is loaded.
QTextDocumentFragment htmlWithoutPictures(const QString &html)
{
    // fromHtml() asks the document it is given for things the HTML refers to, such as style
    // sheets, so those requests go to this throwaway storage and not to the live one.
    RichTextStorage sealed;
    QTextCursor cursor(&sealed);
    cursor.insertFragment(QTextDocumentFragment::fromHtml(html, &sealed));
    // Works from the end to the start, because removing text shifts every position behind it: with
    // pictures at 3 and 7, taking out 7 first leaves 3 valid. Positions are gathered per block
    // before anything is removed, as an edit would upset the fragment iterator. A fragment can
    // cover several characters when equal pictures stand side by side, hence the length.
    for (QTextBlock block = sealed.lastBlock(); block.isValid(); block = block.previous()) {
        std::vector<std::pair<int, int>> pictures;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            if (it.fragment().charFormat().isImageFormat())
                pictures.emplace_back(it.fragment().position(), it.fragment().length());
        }
        for (auto picture = pictures.rbegin(); picture != pictures.rend(); ++picture) {
            cursor.setPosition(picture->first);
            cursor.setPosition(picture->first + picture->second, QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
        }
    }
    return QTextDocumentFragment(&sealed);
}

// The pictures among dropped or pasted local files; the rest are not attachments.
std::vector<QImage> picturesOf(const QList<QUrl> &urls)
{
    std::vector<QImage> pictures;
    for (const QUrl &url : urls) {
        if (!url.isLocalFile())
            continue;
        QImageReader reader(url.toLocalFile());
        // The size comes from the file's header, so an oversized picture is turned away before its
        // pixels are decoded. A side of exactly the maximum still passes; a file whose size cannot
        // be told beforehand is skipped.
        const QSize size = reader.size();
        if (!reader.canRead() || !size.isValid() || size.width() > RtfdCodec::kMaxImageSide
            || size.height() > RtfdCodec::kMaxImageSide)
            continue;
        const QImage picture = reader.read();
        if (!picture.isNull())
            pictures.push_back(picture);
    }
    return pictures;
}

} // namespace

RichTextEditor::RichTextEditor(
    RichTextDocument *document, const QString &placeholder, bool transparent, QWidget *parent)
    : QTextEdit(parent)
    , m_document(document)
    , m_coordinator(new Coordinator(document, this))
    , m_transparent(transparent)
    , m_findField(new QLineEdit(this))
{
    if (transparent) {
        setFrameStyle(QFrame::NoFrame);
        viewport()->setAutoFillBackground(false);
        // The viewport is filled with the palette's Base colour, so that colour has to be clear as
        // well.
        QPalette clear = palette();
        clear.setColor(QPalette::Base, Qt::transparent);
        setPalette(clear);
        setAttribute(Qt::WA_TranslucentBackground);
    } else {
        setFrameStyle(QFrame::Box | QFrame::Plain);
        setLineWidth(1);
    }
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setAcceptRichText(true);
    setUndoRedoEnabled(true);
    setTextInteractionFlags(Qt::TextEditorInteraction);

    m_findField->setObjectName(u"findField"_s);
    m_findField->setPlaceholderText(u"Find"_s);
    m_findField->setClearButtonEnabled(true);
    m_findField->setFixedWidth(180);
    m_findField->hide();
    m_findField->installEventFilter(this);

    // With no document the editor keeps the empty text QTextEdit starts with; the coordinator is
    // not attached and coordinatorReady() is not emitted.
    if (!document)
        return;
    QTextDocument *storage = document->textStorage();
    setDocument(storage);
    // Qt has no text-container inset of its own: the root frame's margins are the inset plus
    // the line padding, so text and placeholder start at the same place. Set outside the undo
    // history, so undoing the user's edits never takes the inset away.
    QTextFrameFormat frame = storage->rootFrame()->frameFormat();
    const qreal side = Coordinator::kInsetWidth + Coordinator::kLinePadding;
    // Switching undo off below drops the storage's history, so a storage that already has the
    // inset is left alone, as when a second editor opens on it.
    if (frame.leftMargin() != side || frame.rightMargin() != side || frame.topMargin() != Coordinator::kInsetHeight
        || frame.bottomMargin() != Coordinator::kInsetHeight) {
        // setMargin() writes all four sides, so it has to come before the single ones.
        frame.setMargin(0);
        frame.setLeftMargin(side);
        frame.setRightMargin(side);
        frame.setTopMargin(Coordinator::kInsetHeight);
        frame.setBottomMargin(Coordinator::kInsetHeight);
        const bool undo = storage->isUndoRedoEnabled();
        storage->setUndoRedoEnabled(false);
        storage->rootFrame()->setFrameFormat(frame);
        storage->setUndoRedoEnabled(undo);
    }
    // QTextEdit hands a font change on to its current document as the default font, so this
    // follows setDocument() in order to reach the storage.
    QFont base = QGuiApplication::font();
    base.setPixelSize(Coordinator::kBaseFontSize);
    setFont(base);
    // The storage outlives no editor on it: an editor whose document goes shows an empty text.
    connect(storage, &QObject::destroyed, this, [this] { setDocument(new QTextDocument(this)); });

    m_coordinator->attach(this, placeholder);
    // Nobody can be connected while the constructor runs, so the signal waits for the event loop.
    // With the editor as context, the call is dropped if the editor is deleted first.
    QTimer::singleShot(0, this, [this] { emit coordinatorReady(m_coordinator); });
}

RichTextEditor::~RichTextEditor() = default;

RichTextEditor::Coordinator *RichTextEditor::coordinator() const
{
    return m_coordinator;
}

bool RichTextEditor::isTransparent() const
{
    return m_transparent;
}

QLineEdit *RichTextEditor::findField() const
{
    return m_findField;
}

bool RichTextEditor::canInsertFromMimeData(const QMimeData *source) const
{
    // Any URL is accepted at this point, even one that is no picture; the files are opened only on
    // insertion.
    return source->hasImage() || source->hasUrls() || QTextEdit::canInsertFromMimeData(source);
}

void RichTextEditor::insertFromMimeData(const QMimeData *source)
{
    if (source->hasImage()) {
        const QImage image = qvariant_cast<QImage>(source->imageData());
        // Image data that does not convert falls through to the other forms.
        if (!image.isNull()) {
            m_coordinator->insertImage(image);
            return;
        }
    }
    if (source->hasUrls()) {
        const std::vector<QImage> pictures = picturesOf(source->urls());
        for (const QImage &picture : pictures)
            m_coordinator->insertImage(picture);
        // One readable picture settles the paste: with a photo and a text file dropped together,
        // the photo goes in and the other is left out. With no picture among them, the URLs can
        // still arrive as HTML or text below.
        if (!pictures.empty())
            return;
    }
    if (source->hasHtml() && acceptRichText()) {
        textCursor().insertFragment(htmlWithoutPictures(source->html()));
        ensureCursorVisible();
        return;
    }
    if (source->hasText()) {
        textCursor().insertText(source->text());
        ensureCursorVisible();
    }
}

void RichTextEditor::keyPressEvent(QKeyEvent *event)
{
    // An exact match, so Ctrl+Shift+B, for one, goes on to the base class.
    if (event->modifiers() == Qt::ControlModifier) {
        switch (event->key()) {
        case Qt::Key_B:
            m_coordinator->toggleTrait(Coordinator::FontTrait::Bold);
            return;
        case Qt::Key_I:
            m_coordinator->toggleTrait(Coordinator::FontTrait::Italic);
            return;
        case Qt::Key_U:
            m_coordinator->toggleUnderline();
            return;
        case Qt::Key_F:
            showFindField();
            return;
        default:
            break;
        }
    }
    QTextEdit::keyPressEvent(event);
}

void RichTextEditor::paintEvent(QPaintEvent *event)
{
    // The base class paints first, so the placeholder lies over its background. The painter opens
    // on the viewport, as that is the widget a scroll area draws its content on.
    QTextEdit::paintEvent(event);
    if (!m_coordinator->isPlaceholderVisible() || m_coordinator->placeholder().isEmpty())
        return;
    QPainter painter(viewport());
    QFont font = QGuiApplication::font();
    font.setPixelSize(Coordinator::kBaseFontSize);
    painter.setFont(font);
    painter.setPen(palette().color(QPalette::PlaceholderText));
    painter.drawText(m_coordinator->placeholderRect(),
        Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
        m_coordinator->placeholder());
}

void RichTextEditor::resizeEvent(QResizeEvent *event)
{
    // The base class has to adopt the new size before the coordinator is told, or it would work
    // from the old layout.
    QTextEdit::resizeEvent(event);
    m_coordinator->textViewBoundsChanged();
    // The text wraps anew, so a framed image may have moved.
    m_coordinator->refreshImageSelection();
    placeFindField();
}

void RichTextEditor::scrollContentsBy(int dx, int dy)
{
    QTextEdit::scrollContentsBy(dx, dy);
    // Scrolling shifts the image within the viewport without changing the selection, so no
    // selection change would prompt this.
    m_coordinator->refreshImageSelection();
}

void RichTextEditor::showFindField()
{
    // Placed on each showing, since the scroll bar may have come or gone meanwhile.
    placeFindField();
    m_findField->show();
    m_findField->raise();
    m_findField->setFocus();
    // Typing replaces the previous search text, while Return repeats it.
    m_findField->selectAll();
}

void RichTextEditor::placeFindField()
{
    const int scroller = verticalScrollBar()->isVisible() ? verticalScrollBar()->width() : 0;
    // Keeps 6 pixels from the right edge or the scroll bar: in an editor 400 wide the 180 wide
    // field starts at 214, or at 199 beside a 15 pixel bar.
    m_findField->move(width() - m_findField->width() - 6 - scroller, 4);
}

// The field keeps Return to itself: a line edit lets it through, and the text view would
// replace the match it just selected with a line break.
bool RichTextEditor::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_findField || event->type() != QEvent::KeyPress)
        return QTextEdit::eventFilter(watched, event);
    const int key = static_cast<QKeyEvent *>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        findNext();
        return true;
    }
    // Escape is consumed as well; passed on, it could also close a dialog around the editor.
    if (key == Qt::Key_Escape) {
        m_findField->hide();
        setFocus();
        return true;
    }
    return false;
}

// The next match after the caret, wrapping round once.
void RichTextEditor::findNext()
{
    const QString needle = m_findField->text();
    if (needle.isEmpty())
        return;
    // A hit becomes the selection, so the next call goes on behind it. In "ab cd ab" with the
    // caret at 4, "ab" is found at 6; the call after that finds nothing further, restarts at 0 and
    // selects the first one. If the text occurs nowhere, the caret is left at the start.
    if (!find(needle)) {
        QTextCursor start = textCursor();
        start.movePosition(QTextCursor::Start);
        setTextCursor(start);
        find(needle);
    }
}
