#include "JunkWindow/Views/JunkRichDisplay.h"

#include <QImage>
#include <QTextBlock>
#include <QTextDocument>

#include "Foundation/Base64.h"
#include "Platform/Views/RtfdCodec.h"

using namespace Qt::StringLiterals;

namespace
{

// A document that finds only the pictures it holds itself (and inline data: addresses):
// markup from another program names files and servers this display must not read.
class JunkRichDocument final : public QTextDocument
{
public:
    using QTextDocument::QTextDocument;

protected:
    QVariant loadResource(int type, const QUrl &name) override
    {
        if (name.scheme().compare(u"data"_s, Qt::CaseInsensitive) == 0)
            return QTextDocument::loadResource(type, name);
        return {};
    }
};

// Qt's layout reads a picture it finds no resource for straight from the file its name
// gives; every such name gets an empty picture first, so none is read.
void blankUnheldPictures(QTextDocument &document)
{
    QImage blank(1, 1, QImage::Format_ARGB32);
    blank.fill(Qt::transparent);
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (!format.isImageFormat())
                continue;
            const QUrl name(format.toImageFormat().name());
            if (!document.resource(QTextDocument::ImageResource, name).isValid())
                document.addResource(QTextDocument::ImageResource, name, blank);
        }
    }
}

} // namespace

JunkRichDisplay::JunkRichDisplay(const JunkItem &item, QWidget *parent)
    : QTextEdit(parent)
    , m_item(item)
{
    setObjectName(u"richDisplay"_s);
    setReadOnly(true);
    setTextInteractionFlags(Qt::NoTextInteraction);
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::NoFocus);
    setContextMenuPolicy(Qt::NoContextMenu);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    QPalette clear = palette();
    clear.setColor(QPalette::Base, Qt::transparent);
    setPalette(clear);
    loadContent();
}

void JunkRichDisplay::setItem(const JunkItem &item)
{
    const bool another = item.id != m_item.id;
    m_item = item;
    if (another)
        loadContent();
}

JunkRichDisplay::Shown JunkRichDisplay::shown() const
{
    return m_shown;
}

QUuid JunkRichDisplay::shownID() const
{
    return m_item.id;
}

void JunkRichDisplay::loadContent()
{
    // The first document belongs to the editor, which drops it when replaced; later ones are ours.
    QTextDocument *old = document() && document()->parent() == this ? document() : nullptr;
    auto *next = new JunkRichDocument(this);
    m_shown = Shown::Plain;
    bool filled = false;
    if (m_item.richRTFDBase64) {
        if (const std::optional<QByteArray> data = Base64::decodeStrict(m_item.richRTFDBase64->toLatin1()))
            filled = RtfdCodec::read(*data, *next);
        if (filled) {
            m_shown = Shown::Rtfd;
            blankUnheldPictures(*next);
        } else {
            // A refused archive may have left part of itself behind.
            delete next;
            next = new JunkRichDocument(this);
        }
    }
    if (!filled && m_item.richHTML) {
        next->setHtml(*m_item.richHTML);
        blankUnheldPictures(*next);
        filled = true;
        m_shown = Shown::Html;
    }
    if (!filled)
        next->setPlainText(m_item.plainText);
    next->setDocumentMargin(kInset);
    setDocument(next);
    if (old)
        old->deleteLater();
}
