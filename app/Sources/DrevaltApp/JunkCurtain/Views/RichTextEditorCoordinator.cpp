/*
 * Carries editor commands into the live text document and hands the results to the
 * RichTextDocument as snapshots. Commands on a selection collect its format runs with runsIn,
 * change them through rewriteRuns inside one edit block, and publish once at the end. While a
 * command edits, m_commandDepth is above zero, which makes the handlers of the text view's signals
 * return early, so no half-finished state is published. Typing and caret moves arrive through
 * those same handlers and refresh the style flags and the image overlay. attach has to come first,
 * because the commands return while m_textView is null.
 */
#include "JunkCurtain/Views/RichTextEditorCoordinator.h"

#include <algorithm>
#include <vector>

#include <QAbstractTextDocumentLayout>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPalette>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextFragment>
#include <QTextImageFormat>
#include <QTextLayout>
#include <QTimer>
#include <QUrl>
#include <QUuid>

#include "JunkCurtain/Views/ImageHandleOverlay.h"
#include "JunkCurtain/Views/RichTextDocument.h"

using namespace Qt::StringLiterals;

namespace
{

// A stretch [start, end) in document positions with one format. The format is a copy, so changing
// it has no effect on the text until it is written back with a cursor.
struct Run {
    int start;
    int end;
    QTextCharFormat format;
};

// The format runs of [start, end), front to back, clipped to the range.
std::vector<Run> runsIn(const QTextDocument &document, int start, int end)
{
    std::vector<Run> runs;
    // Block separators belong to no fragment, so a run never crosses a line break. With "abc" at 0
    // and "def" at 4, the range [1, 6) gives [1, 3) and [4, 6), and a range holding only the
    // separator gives nothing.
    for (QTextBlock block = document.findBlock(start); block.isValid() && block.position() < end;
         block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const int from = std::max(start, fragment.position());
            const int to = std::min(end, fragment.position() + fragment.length());
            if (from < to)
                runs.push_back({ from, to, fragment.charFormat() });
        }
    }
    return runs;
}

// The format of the character at `position` (a block's end: its separator's format).
QTextCharFormat formatAt(const QTextDocument &document, int position)
{
    const QTextBlock block = document.findBlock(position);
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (fragment.contains(position))
            return fragment.charFormat();
    }
    return block.charFormat();
}

// Weights above Bold count as bold too, so toggling a Black run gives Normal, and toggling it
// again gives Bold, not Black.
bool isBoldFormat(const QTextCharFormat &format)
{
    return format.fontWeight() >= QFont::Bold;
}

// The run's font with `trait` toggled; everything else stays.
void toggleTraitIn(QTextCharFormat &format, RichTextEditorCoordinator::FontTrait trait)
{
    if (trait == RichTextEditorCoordinator::FontTrait::Bold)
        format.setFontWeight(isBoldFormat(format) ? QFont::Normal : QFont::Bold);
    else
        format.setFontItalic(!format.fontItalic());
}

// Copies only family, size, weight and slant, so underline, colour, link and image properties of
// the run survive. `font` has to carry a pixel size, since that is the size copied.
void setFontIn(QTextCharFormat &format, const QTextCharFormat &font)
{
    // A point size left over in the run would otherwise stand beside the pixel size set below.
    format.clearProperty(QTextFormat::FontPointSize);
    format.setFontFamilies(font.fontFamilies().toStringList());
    format.setProperty(QTextFormat::FontPixelSize, font.property(QTextFormat::FontPixelSize));
    format.setFontWeight(font.fontWeight());
    format.setFontItalic(font.fontItalic());
}

QTextCharFormat monospaceFormat()
{
    QTextCharFormat format;
    format.setFontFamilies(QStringList { QFontDatabase::systemFont(QFontDatabase::FixedFont).family() });
    format.setProperty(QTextFormat::FontPixelSize, RichTextEditorCoordinator::kBaseFontSize);
    format.setFontWeight(QFont::Normal);
    format.setFontItalic(false);
    return format;
}

// The image's size in device-independent pixels: 800 x 600 pixels at a ratio of 2 give 400 x 300.
// Without an image resource under that name the result is an invalid size with negative sides,
// which callers catch by testing isEmpty() or width() <= 0.
QSizeF ownSize(const QTextDocument &document, const QTextImageFormat &format)
{
    const QVariant resource = document.resource(QTextDocument::ImageResource, QUrl(format.name()));
    const QImage image = resource.value<QImage>();
    return image.isNull() ? QSizeF() : QSizeF(image.size()) / image.devicePixelRatio();
}

// Whole blocks touched by [start, end); a range ending right at a block's start does not
// touch that block. The range includes the last block's separator when it has one.
std::pair<QTextBlock, QTextBlock> touchedBlocks(const QTextDocument &document, int start, int end)
{
    const QTextBlock first = document.findBlock(start);
    // With "abc" at 0 and "def" at 4, the range [0, 4) looks up position 3, the first block's
    // separator, and so stays in the first block. An empty range has no last character, so the
    // caret's own block is taken.
    const QTextBlock last = document.findBlock(end > start ? end - 1 : start);
    return { first, last };
}

} // namespace

RichTextEditorCoordinator::RichTextEditorCoordinator(RichTextDocument *document, QObject *parent)
    : QObject(parent)
    , m_document(document)
{
}

RichTextEditorCoordinator::~RichTextEditorCoordinator() = default;

RichTextDocument *RichTextEditorCoordinator::document() const
{
    return m_document;
}

QTextEdit *RichTextEditorCoordinator::textView() const
{
    return m_textView;
}

QString RichTextEditorCoordinator::placeholder() const
{
    return m_placeholder;
}

QRectF RichTextEditorCoordinator::placeholderRect() const
{
    return m_placeholderRect;
}

bool RichTextEditorCoordinator::isPlaceholderVisible() const
{
    return m_placeholderInstalled && m_placeholderVisible;
}

ImageHandleOverlay *RichTextEditorCoordinator::imageOverlay() const
{
    return m_imageOverlay;
}

QTextCharFormat RichTextEditorCoordinator::baseFontFormat()
{
    QTextCharFormat format;
    format.setFontFamilies(QStringList { QGuiApplication::font().family() });
    // QTextCharFormat has no setter for a pixel size, so the property is written directly.
    format.setProperty(QTextFormat::FontPixelSize, kBaseFontSize);
    format.setFontWeight(QFont::Normal);
    format.setFontItalic(false);
    return format;
}

void RichTextEditorCoordinator::attach(QTextEdit *textView, const QString &placeholder)
{
    m_textView = textView;
    m_placeholder = placeholder;
    if (!m_textView)
        return;
    connect(m_textView, &QTextEdit::textChanged, this, &RichTextEditorCoordinator::textDidChange);
    connect(
        m_textView, &QTextEdit::cursorPositionChanged, this, &RichTextEditorCoordinator::textViewDidChangeSelection);
    // Both signals are needed: a plain caret move changes no selection, and a selection can change
    // while the caret's position stays. When both fire, the handler merely computes the same state
    // twice.
    connect(m_textView, &QTextEdit::selectionChanged, this, &RichTextEditorCoordinator::textViewDidChangeSelection);
    m_placeholderInstalled = true;
    layoutPlaceholder();
    updatePlaceholderVisibility();
}

// Replaces the document's snapshot with a copy of the live text. Readers of attributedString(),
// such as the toolbar's character count, see an edit only after this.
void RichTextEditorCoordinator::publish()
{
    if (m_document)
        m_document->setAttributedString(m_document->copyOfStorage());
}

void RichTextEditorCoordinator::textDidChange()
{
    // During a command the text is only partly changed; the command publishes by itself when it is
    // done.
    if (!m_textView || !m_document || m_commandDepth > 0)
        return;
    publish();
    refreshStyleFlags();
    updatePlaceholderVisibility();
    refreshImageSelection();
}

void RichTextEditorCoordinator::textViewDidChangeSelection()
{
    if (!m_textView || m_commandDepth > 0)
        return;
    refreshStyleFlags();
    refreshImageSelection();
}

void RichTextEditorCoordinator::textViewBoundsChanged()
{
    layoutPlaceholder();
}

void RichTextEditorCoordinator::layoutPlaceholder()
{
    if (!m_textView || !m_placeholderInstalled)
        return;
    // Takes both insets and 4 more off the viewport, so 300 gives 284. A very narrow viewport
    // gives 0 instead of a negative width.
    const qreal width = std::max<qreal>(0, m_textView->viewport()->width() - 2 * kInsetWidth - 4);
    m_placeholderRect = QRectF(kInsetWidth + kLinePadding, kInsetHeight - 2, width, 40);
    m_textView->viewport()->update();
}

void RichTextEditorCoordinator::updatePlaceholderVisibility()
{
    if (!m_textView || !m_document)
        return;
    // Asks the live text, not the snapshot, so the answer does not depend on publish having run.
    const bool visible = m_document->textStorage()->isEmpty();
    if (visible != m_placeholderVisible) {
        m_placeholderVisible = visible;
        m_textView->viewport()->update();
    }
}

void RichTextEditorCoordinator::refreshStyleFlags()
{
    if (!m_textView || !m_document)
        return;
    const QTextCursor cursor = m_textView->textCursor();
    // The first selected character decides for the whole selection, whichever way it was dragged:
    // bold "a" followed by plain "b" reports bold. At a caret the view's current format is used,
    // which also holds a format toggled there before anything is typed.
    const QTextCharFormat format = cursor.hasSelection() ? formatAt(*m_document->textStorage(), cursor.selectionStart())
                                                         : m_textView->currentCharFormat();
    m_document->setIsBold(isBoldFormat(format));
    m_document->setIsItalic(format.fontItalic());
    m_document->setIsUnderline(format.fontUnderline());
}

void RichTextEditorCoordinator::refreshImageSelection()
{
    if (!m_textView || !m_document) {
        // With the view gone nothing can be selected, so the flag must not stay set from earlier.
        if (m_document)
            m_document->setImageSelected(false);
        return;
    }
    const QTextCursor cursor = m_textView->textCursor();
    bool found = false;
    if (cursor.hasSelection()) {
        for (const Run &run : runsIn(*m_document->textStorage(), cursor.selectionStart(), cursor.selectionEnd())) {
            // An image format whose name has no picture behind it has no size to scale, so it does
            // not count as a selected image.
            if (run.format.isImageFormat()
                && !ownSize(*m_document->textStorage(), run.format.toImageFormat()).isEmpty()) {
                found = true;
                break;
            }
        }
    }
    if (m_document->imageSelected() != found)
        m_document->setImageSelected(found);
    // The rectangle spans the whole selection, so text selected together with an image lies inside
    // the frame too.
    const std::optional<QRectF> rect =
        found ? imageRect(cursor.selectionStart(), cursor.selectionEnd()) : std::optional<QRectF>();
    if (rect) {
        // The overlay is created at the first need and reused. If the viewport took it down, the
        // QPointer is null and a new one is made.
        ImageHandleOverlay *overlay = m_imageOverlay ? m_imageOverlay.data() : makeImageOverlay(m_textView->viewport());
        // Leaves 5 pixels around the image on each side, then rounds outwards to whole pixels so
        // that no edge is cut off.
        overlay->setGeometry(rect->adjusted(-5, -5, 5, 5).toAlignedRect());
        overlay->show();
        overlay->raise();
        overlay->update();
    } else if (m_imageOverlay) {
        m_imageOverlay->hide();
    }
}

// Walks the laid-out lines of each run and unites the pieces, so a range that wraps or spans
// several blocks gives one enclosing rectangle. Returns nothing when the range holds no laid-out
// characters, for example only a line break.
std::optional<QRectF> RichTextEditorCoordinator::imageRect(int start, int end) const
{
    if (!m_textView || !m_document)
        return std::nullopt;
    QTextDocument &storage = *m_document->textStorage();
    QAbstractTextDocumentLayout *layout = storage.documentLayout();
    if (!layout)
        return std::nullopt;
    QRectF bounds;
    for (const Run &run : runsIn(storage, start, end)) {
        const QTextBlock block = storage.findBlock(run.start);
        const QTextLayout *lines = block.layout();
        if (!lines)
            continue;
        // Line coordinates are relative to their block's layout, so each piece is moved by the
        // block's place in the document.
        const QPointF origin = layout->blockBoundingRect(block).topLeft();
        const bool image = run.format.isImageFormat();
        for (int i = 0; i < lines->lineCount(); ++i) {
            const QTextLine line = lines->lineAt(i);
            // textStart() counts from the block's start, while runs use document positions. Both
            // are brought to document positions here, and cursorToX below needs the block's offset
            // subtracted again.
            const int lineStart = block.position() + line.textStart();
            const int from = std::max(run.start, lineStart);
            const int to = std::min(run.end, lineStart + line.textLength());
            if (from >= to)
                continue;
            const qreal x1 = line.cursorToX(from - block.position());
            const qreal x2 = line.cursorToX(to - block.position());
            // In right-to-left text the later position can lie further left, hence the smaller x
            // and the absolute width.
            QRectF glyphs(std::min(x1, x2), line.y(), std::abs(x2 - x1), line.height());
            if (image) {
                // Images sit on the base line, as tall as they are shown.
                const QTextImageFormat format = run.format.toImageFormat();
                const QSizeF own = ownSize(storage, format);
                // An explicit height wins. With only a width set, the height follows the picture's
                // proportions: 400 x 200 shown 100 wide is 50 high. With neither, the picture's
                // own height is used.
                const qreal height = format.hasProperty(QTextFormat::ImageHeight) ? format.height()
                    : format.hasProperty(QTextFormat::ImageWidth) && own.width() > 0
                    ? own.height() * format.width() / own.width()
                    : own.height();
                // A line can be taller than the image, so the top is measured up from the base
                // line: with an ascent of 60 and a height of 50, the image starts 10 below the
                // line's top.
                glyphs.setTop(line.y() + line.ascent() - height);
                glyphs.setHeight(height);
            }
            bounds = bounds.isNull() ? glyphs.translated(origin) : bounds.united(glyphs.translated(origin));
        }
    }
    if (bounds.isNull())
        return std::nullopt;
    // Layout coordinates ignore scrolling; taking off the scroll bar values turns them into
    // viewport coordinates.
    return bounds.translated(-m_textView->horizontalScrollBar()->value(), -m_textView->verticalScrollBar()->value());
}

ImageHandleOverlay *RichTextEditorCoordinator::makeImageOverlay(QWidget *parent)
{
    auto *overlay = new ImageHandleOverlay(parent);
    overlay->setObjectName(u"imageHandleOverlay"_s);
    // The overlay belongs to the viewport and may outlive the coordinator, so the callback holds a
    // guarded pointer and does nothing once it is null.
    overlay->setOnResize([self = QPointer(this)](qreal width) {
        if (self)
            self->resizeSelectedImage(width);
    });
    m_imageOverlay = overlay;
    return overlay;
}

// Needs a non-null m_document, which callers check. It does not publish; the caller does so after
// its last edit.
void RichTextEditorCoordinator::rewriteRuns(int start, int end, const RunChange &change)
{
    QTextDocument &storage = *m_document->textStorage();
    // A counter rather than a flag, because numberLines calls this inside its own guarded section:
    // the depth goes 1, 2, 1, and only the outer command brings it back to 0.
    ++m_commandDepth;
    QTextCursor edit(&storage);
    edit.beginEditBlock();
    // The runs are copied out before the first edit, and changing formats moves no positions, so
    // the later runs stay correct while earlier ones are written.
    for (Run &run : runsIn(storage, start, end)) {
        if (!change(run.format))
            continue;
        edit.setPosition(run.start);
        edit.setPosition(run.end, QTextCursor::KeepAnchor);
        // Replaces the whole format instead of merging it, so a property that `change` cleared
        // really disappears from the text.
        edit.setCharFormat(run.format);
    }
    // The document reports its changes when the outermost edit block ends, so the depth may only
    // be lowered after this.
    edit.endEditBlock();
    --m_commandDepth;
}

void RichTextEditorCoordinator::changeSelectionOrTyping(const std::function<void(QTextCharFormat &)> &change)
{
    const QTextCursor cursor = m_textView->textCursor();
    // At a caret only the typing format changes. The text stays as it is, so there is nothing to
    // publish.
    if (!cursor.hasSelection()) {
        QTextCharFormat typing = m_textView->currentCharFormat();
        change(typing);
        m_textView->setCurrentCharFormat(typing);
        return;
    }
    rewriteRuns(cursor.selectionStart(), cursor.selectionEnd(), [&](QTextCharFormat &format) {
        change(format);
        return true;
    });
    publish();
}

void RichTextEditorCoordinator::toggleTrait(FontTrait trait)
{
    if (!m_textView || !m_document)
        return;
    // Each run is toggled on its own, so a selection of bold "a" and plain "b" becomes plain "a"
    // and bold "b".
    changeSelectionOrTyping([trait](QTextCharFormat &format) { toggleTraitIn(format, trait); });
    // The signal handlers were held back during the edit, so the flags are brought up to date
    // here.
    refreshStyleFlags();
}

void RichTextEditorCoordinator::toggleUnderline()
{
    if (!m_textView || !m_document)
        return;
    changeSelectionOrTyping([](QTextCharFormat &format) { format.setFontUnderline(!format.fontUnderline()); });
    refreshStyleFlags();
}

void RichTextEditorCoordinator::setFontOverSelection(const QTextCharFormat &font)
{
    if (!m_textView || !m_document)
        return;
    changeSelectionOrTyping([&font](QTextCharFormat &format) { setFontIn(format, font); });
}

void RichTextEditorCoordinator::applyMonospace()
{
    setFontOverSelection(monospaceFormat());
}

void RichTextEditorCoordinator::resetFont()
{
    setFontOverSelection(baseFontFormat());
}

void RichTextEditorCoordinator::insertLink(const QString &url, const std::optional<QString> &label)
{
    if (!m_textView || !m_document)
        return;
    // An empty or malformed address ends the command before anything is edited, so the selection
    // is kept.
    const QUrl parsed(url, QUrl::StrictMode);
    if (url.isEmpty() || !parsed.isValid() || parsed.isEmpty())
        return;
    // An empty label counts as none. The text then shows the address as given, while the link
    // target below is stored fully encoded.
    const QString shown = label && !label->isEmpty() ? *label : url;
    QTextCharFormat format = baseFontFormat();
    format.setAnchor(true);
    format.setAnchorHref(parsed.toString(QUrl::FullyEncoded));
    format.setFontUnderline(true);
    format.setForeground(m_textView->palette().color(QPalette::Link));
    QTextCursor cursor = m_textView->textCursor();
    // Read before the insertion, which replaces the selection. With [10, 14) selected and a label
    // of 5 characters, the caret ends at 15.
    const int start = cursor.selectionStart();
    ++m_commandDepth;
    cursor.beginEditBlock();
    cursor.insertText(shown, format);
    cursor.endEditBlock();
    cursor.setPosition(start + int(shown.size()));
    --m_commandDepth;
    // Set after the depth is back to its old value, so the selection handler runs and refreshes
    // the flags and the overlay for the new caret.
    m_textView->setTextCursor(cursor);
    publish();
    updatePlaceholderVisibility();
}

void RichTextEditorCoordinator::insertImage(const QImage &image)
{
    if (!m_textView || !m_document || image.isNull())
        return;
    // A fresh identifier for each insertion keeps pictures apart, since the format refers to its
    // picture only by this name.
    const QUrl name(u"attachment:"_s + QUuid::createUuid().toString(QUuid::WithoutBraces));
    m_document->textStorage()->addResource(QTextDocument::ImageResource, name, image);
    QTextImageFormat format;
    format.setName(name.toString());
    const QSizeF own = QSizeF(image.size()) / image.devicePixelRatio();
    // Wide pictures are scaled in proportion: 720 x 480 becomes 360 x 240. Narrower ones get no
    // size properties and show at their own size.
    if (own.width() > kMaxInsertedImageWidth) {
        format.setWidth(kMaxInsertedImageWidth);
        format.setHeight(own.height() * kMaxInsertedImageWidth / own.width());
    }
    QTextCursor cursor = m_textView->textCursor();
    const int start = cursor.selectionStart();
    ++m_commandDepth;
    cursor.beginEditBlock();
    cursor.removeSelectedText();
    cursor.insertImage(format);
    cursor.endEditBlock();
    // An inline image takes exactly one position in the text, so this puts the caret right behind
    // it.
    cursor.setPosition(start + 1);
    --m_commandDepth;
    m_textView->setTextCursor(cursor);
    publish();
    updatePlaceholderVisibility();
}

void RichTextEditorCoordinator::prefixSelectedLines(const QString &prefix)
{
    numberLines(prefix);
}

void RichTextEditorCoordinator::numberSelectedLines()
{
    numberLines(std::nullopt);
}

// Puts the prefix (or, without one, the running number and ". ") in front of every non-empty
// line that the selection touches, then gives the lines the base font and the text colour;
// their other attributes (underline, links, images) stay. The line breaks are untouched, so a
// range that ends with one keeps it.
void RichTextEditorCoordinator::numberLines(const std::optional<QString> &prefix)
{
    if (!m_textView || !m_document)
        return;
    QTextDocument &storage = *m_document->textStorage();
    const QTextCursor selection = m_textView->textCursor();
    const auto [first, last] = touchedBlocks(storage, selection.selectionStart(), selection.selectionEnd());
    QTextCharFormat lineFormat = baseFontFormat();
    lineFormat.setForeground(m_textView->palette().color(QPalette::Text));
    ++m_commandDepth;
    QTextCursor edit(&storage);
    // Encloses the insertions and the rewriteRuns call, so that one undo takes back both.
    edit.beginEditBlock();
    int number = 1;
    for (QTextBlock block = first; block.isValid(); block = block.next()) {
        // A block's length includes its separator, so an empty line has length 1. It gets no
        // prefix and uses up no number: "a", an empty line and "b" become 1 and 2.
        if (block.length() > 1) {
            edit.setPosition(block.position());
            edit.insertText(prefix ? *prefix : QString::number(number++) + u". "_s, lineFormat);
        }
        if (block == last)
            break;
    }
    const int start = first.position();
    // Measured after the insertions, which push the text along. "ab" and "cd" become "1. ab" at 0
    // and "2. cd" at 6, so the last block ends at 12. That counts the document's final separator,
    // which a cursor cannot pass, so the end is capped at 11.
    const int end = std::min(last.position() + last.length(), storage.characterCount() - 1);
    rewriteRuns(start, end, [&lineFormat](QTextCharFormat &format) {
        setFontIn(format, lineFormat);
        format.setForeground(lineFormat.foreground());
        return true;
    });
    edit.endEditBlock();
    --m_commandDepth;
    // Selects the complete lines, prefixes included, even when only part of them was selected
    // before.
    QTextCursor selected(&storage);
    selected.setPosition(start);
    selected.setPosition(end, QTextCursor::KeepAnchor);
    m_textView->setTextCursor(selected);
    publish();
}

void RichTextEditorCoordinator::resizeSelectedImage(std::optional<qreal> width)
{
    if (!m_textView || !m_document)
        return;
    const QTextCursor selection = m_textView->textCursor();
    if (!selection.hasSelection())
        return;
    QTextDocument &storage = *m_document->textStorage();
    // textWidth() is negative while no width is set, so a fixed width stands in for it.
    const qreal container = storage.textWidth() > 0 ? storage.textWidth() : kMaxInsertedImageWidth;
    const qreal available = container - 2 * kInsetWidth - 10;
    rewriteRuns(selection.selectionStart(), selection.selectionEnd(), [&](QTextCharFormat &run) {
        if (!run.isImageFormat())
            return false;
        QTextImageFormat format = run.toImageFormat();
        const QSizeF own = ownSize(storage, format);
        if (own.width() <= 0)
            return false;
        // No requested width means the full available one. With 578 available, 900 gives 578 and
        // 10 gives 40. The minimum is applied last and wins even when less than 40 is available.
        const qreal w = std::max(kMinImageWidth, std::min(available, width.value_or(available)));
        format.setWidth(w);
        // Computed from the picture's own size, not the shown one, so repeated resizing does not
        // drift from its proportions: 800 x 400 at width 578 is 289 high.
        format.setHeight(own.height() * w / own.width());
        run = format;
        return true;
    });
    publish();
    // Waits for the next turn of the event loop. When the resize came from the overlay's callback,
    // this refresh moves the overlay only after that callback has returned.
    QTimer::singleShot(0, this, [self = QPointer(this)] {
        if (self)
            self->refreshImageSelection();
    });
}
