/*
 * Keeps the live text in one storage object and publishes copies of it as shared, read-only
 * snapshots. An edit to the storage reaches the snapshot only through setAttributedString(), so
 * the two can differ in between: isEmpty() judges the snapshot, while the HTML and RTFD exports
 * read the storage. Loading goes the other way, from a container through a scratch document into
 * the storage, and then publishes.
 */
#include "JunkCurtain/Views/RichTextDocument.h"

#include <QGuiApplication>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocumentFragment>
#include <QTextFragment>
#include <QUrl>

#include "JunkCurtain/Views/RichTextStorage.h"
#include "Platform/Views/RtfdCodec.h"

namespace
{

// Pixels, not points; text that carries no size of its own is shown at this one.
constexpr int kBaseFontSize = 13;

// Moves `source`'s whole content, pictures included, into `target` in one edit that is not
// undoable: undo in a note just opened must not empty it.
void replaceContent(QTextDocument &target, const QTextDocument &source)
{
    // Switching undo off also drops the steps recorded so far, so none of them can be replayed
    // against the new text.
    const bool undo = target.isUndoRedoEnabled();
    target.setUndoRedoEnabled(false);
    // In the text an image is only a character whose format names a resource. The fragment
    // inserted below brings that name along, so the picture itself has to be registered in the
    // target under the same name.
    for (QTextBlock block = source.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (!format.isImageFormat())
                continue;
            const QUrl name(format.toImageFormat().name());
            target.addResource(QTextDocument::ImageResource, name, source.resource(QTextDocument::ImageResource, name));
        }
    }
    QTextCursor cursor(&target);
    // Groups removal and insertion, so listeners hear of one change and not of an empty text in
    // between.
    cursor.beginEditBlock();
    cursor.select(QTextCursor::Document);
    cursor.setCharFormat(QTextCharFormat());
    cursor.removeSelectedText();
    cursor.insertFragment(QTextDocumentFragment(&source));
    cursor.endEditBlock();
    target.setUndoRedoEnabled(undo);
}

} // namespace

RichTextDocument::RichTextDocument(QObject *parent)
    : QObject(parent)
    , m_storage(new RichTextStorage(this))
{
    QFont base = QGuiApplication::font();
    base.setPixelSize(kBaseFontSize);
    m_storage->setDefaultFont(base);
    // Taken after the font is set, so the copy has it too, and taken here so that isEmpty() has a
    // snapshot to read from the start.
    m_snapshot = copyOfStorage();
}

RichTextDocument::~RichTextDocument() = default;

RichTextDocument::Snapshot RichTextDocument::attributedString() const
{
    return m_snapshot;
}

void RichTextDocument::setAttributedString(Snapshot snapshot)
{
    // Null stands for "publish the storage as it is now". The storage itself is not written, and
    // the signal goes out even when the text is the same.
    m_snapshot = snapshot ? std::move(snapshot) : copyOfStorage();
    emit attributedStringChanged();
}

RichTextDocument::Snapshot RichTextDocument::copyOfStorage() const
{
    // The clone gets no parent because the shared pointer alone owns it; a snapshot may therefore
    // outlive this object.
    return Snapshot(m_storage->clone(nullptr));
}

QTextDocument *RichTextDocument::textStorage() const
{
    return m_storage;
}

void RichTextDocument::assign(bool &member, bool on, void (RichTextDocument::*changed)())
{
    if (member == on)
        return;
    // Stored before the signal, so a slot reads the new value, and a slot that writes the same
    // value back ends at the test above.
    member = on;
    emit(this->*changed)();
}

bool RichTextDocument::isBold() const
{
    return m_isBold;
}

void RichTextDocument::setIsBold(bool on)
{
    assign(m_isBold, on, &RichTextDocument::isBoldChanged);
}

bool RichTextDocument::isItalic() const
{
    return m_isItalic;
}

void RichTextDocument::setIsItalic(bool on)
{
    assign(m_isItalic, on, &RichTextDocument::isItalicChanged);
}

bool RichTextDocument::isUnderline() const
{
    return m_isUnderline;
}

void RichTextDocument::setIsUnderline(bool on)
{
    assign(m_isUnderline, on, &RichTextDocument::isUnderlineChanged);
}

bool RichTextDocument::imageSelected() const
{
    return m_imageSelected;
}

void RichTextDocument::setImageSelected(bool on)
{
    assign(m_imageSelected, on, &RichTextDocument::imageSelectedChanged);
}

bool RichTextDocument::isEmpty() const
{
    // An image appears in the plain text as U+FFFC, which trimming keeps; spaces and line breaks
    // alone leave nothing.
    return m_snapshot->toPlainText().trimmed().isEmpty();
}

QString RichTextDocument::htmlString() const
{
    return m_storage->toHtml();
}

std::optional<QByteArray> RichTextDocument::rtfdData() const
{
    return RtfdCodec::write(*m_storage);
}

void RichTextDocument::loadRTFD(const QByteArray &data)
{
    // A scratch document takes the parse, so a container that fails halfway has not touched the
    // live text.
    QTextDocument parsed;
    parsed.setDefaultFont(m_storage->defaultFont());
    if (!RtfdCodec::read(data, parsed))
        return;
    // The content is swapped inside the same storage object, because editors hold a pointer to it.
    // The snapshot comes after, or it would still show the old text.
    replaceContent(*m_storage, parsed);
    setAttributedString(copyOfStorage());
}
