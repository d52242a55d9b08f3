/*
 * Turns a text document into one RTF byte string and a list of pictures. The body is built first,
 * block by block and fragment by fragment, because fonts and colours get their table numbers when
 * a fragment first uses them; the header with the finished tables is then put in front of it.
 * Pictures come from the document's resources, are numbered as attachments and are referred to by
 * file name. A Writer serves a single run, since run() moves the attachments out at its end.
 */
#include "Platform/Views/RtfWriter.h"

#include <cmath>
#include <map>

#include <QColor>
#include <QFontDatabase>
#include <QPixmap>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace
{

constexpr QChar kObjectReplacement = QChar(0xFFFC);
constexpr QChar kLineSeparator = QChar(0x2028);

// Plain ASCII stays as it is; RTF's own characters are escaped and everything else goes out
// as \u escapes of its UTF-16 units (the fallback character is "?").
void appendEscaped(QByteArray &out, const QString &text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'\\' || u == u'{' || u == u'}') {
            out += '\\';
            out += char(u);
        } else if (u == u'\t') {
            // The space ends the control word and is not part of the text; without it a following
            // letter would be read as part of the word.
            out += "\\tab ";
        } else if (c == kLineSeparator || u == u'\n') {
            out += "\\line ";
        } else if (c == kObjectReplacement || u < 0x20) {
            // U+FFFC only marks the place of an embedded object, and images are written by
            // writeFragment; the remaining control characters have no text form here.
            continue;
        } else if (u < 0x80) {
            out += char(u);
        } else {
            out += "\\u" + QByteArray::number(int(qint16(u))) + '?';
        }
    }
}

// The first family the format names, or the document's default when the format names none.
QString familyOf(const QTextCharFormat &format, const QTextDocument &document)
{
    const QStringList families = format.fontFamilies().toStringList();
    if (!families.isEmpty() && !families.first().isEmpty())
        return families.first();
    return document.defaultFont().family();
}

// RTF sizes count half points. A pixel size wins over a point size and is taken as if pixels were
// points: 13 pixels give 26, 10.5 points give 21. A format with neither falls back to the default
// font by the same rule.
int halfPointsOf(const QTextCharFormat &format, const QTextDocument &document)
{
    if (format.hasProperty(QTextFormat::FontPixelSize) && format.intProperty(QTextFormat::FontPixelSize) > 0)
        return format.intProperty(QTextFormat::FontPixelSize) * 2;
    if (format.fontPointSize() > 0)
        return int(std::lround(format.fontPointSize() * 2));
    const QFont base = document.defaultFont();
    if (base.pixelSize() > 0)
        return base.pixelSize() * 2;
    return int(std::lround(base.pointSizeF() * 2));
}

// An image resource may be stored as a picture, a pixmap or still encoded bytes; anything else, or
// bytes that do not decode, gives a null image, which attachmentFor treats as missing.
QImage imageOf(const QTextDocument &document, const QString &name)
{
    const QVariant resource = document.resource(QTextDocument::ImageResource, QUrl(name));
    if (resource.canConvert<QImage>() && resource.typeId() == QMetaType::QImage)
        return resource.value<QImage>();
    if (resource.typeId() == QMetaType::QPixmap)
        return resource.value<QPixmap>().toImage();
    if (resource.typeId() == QMetaType::QByteArray)
        return QImage::fromData(resource.toByteArray());
    return {};
}

class Writer
{
public:
    explicit Writer(const QTextDocument &document)
        : m_document(document)
    {
    }

    RtfWriter::Output run()
    {
        // The body must be complete before the header is written: writeFragment fills m_fonts,
        // m_colours and m_attachments on the way.
        QByteArray body;
        bool first = true;
        // \par separates blocks and does not end them, so three blocks give two \par and the last
        // one adds no empty paragraph.
        for (QTextBlock block = m_document.begin(); block.isValid(); block = block.next()) {
            if (!first)
                body += "\\par\n";
            first = false;
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextFragment fragment = it.fragment();
                if (fragment.isValid())
                    writeFragment(body, fragment);
            }
        }
        QByteArray rtf = "{\\rtf1\\ansi\\ansicpg1252\\uc1\\deff0\n{\\fonttbl";
        for (std::size_t i = 0; i < m_fonts.size(); ++i) {
            const bool fixed = QFontDatabase::isFixedPitch(m_fonts[i]);
            rtf += "{\\f" + QByteArray::number(qsizetype(i)) + (fixed ? "\\fmodern" : "\\fnil") + "\\fcharset0 ";
            QString name = m_fonts[i];
            // A semicolon ends a font table entry, so one inside the name would cut it short.
            name.remove(u';');
            appendEscaped(rtf, name);
            rtf += ";}";
        }
        // The lone semicolon is the empty entry 0, which is why colourIndex counts from 1.
        rtf += "}\n{\\colortbl;";
        for (const QColor &colour : m_colours) {
            rtf += "\\red" + QByteArray::number(colour.red()) + "\\green" + QByteArray::number(colour.green())
                + "\\blue" + QByteArray::number(colour.blue()) + ';';
        }
        rtf += "}\n";
        rtf += body;
        rtf += "}\n";
        return { rtf, std::move(m_attachments) };
    }

private:
    // The position in m_fonts is the number written as \f, so entries may only be appended;
    // reordering them would change the font of text already in the body.
    int fontIndex(const QString &family)
    {
        for (std::size_t i = 0; i < m_fonts.size(); ++i) {
            if (m_fonts[i] == family)
                return int(i);
        }
        m_fonts.push_back(family);
        return int(m_fonts.size()) - 1;
    }

    // Colour table entries start at 1: \cf0 is the reader's own default colour.
    int colourIndex(const QColor &colour)
    {
        // rgb() ignores alpha, so colours that differ only in transparency share an entry.
        const QRgb rgb = colour.rgb();
        for (std::size_t i = 0; i < m_colours.size(); ++i) {
            if (m_colours[i].rgb() == rgb)
                return int(i) + 1;
        }
        m_colours.push_back(colour);
        return int(m_colours.size());
    }

    QByteArray characterControls(const QTextCharFormat &format)
    {
        // Each text fragment sits in a group of its own and inherits nothing from the one before,
        // so the traits are written in full every time and only the ones that are on need a word.
        QByteArray out = "\\f" + QByteArray::number(fontIndex(familyOf(format, m_document)));
        out += "\\fs" + QByteArray::number(halfPointsOf(format, m_document));
        if (format.fontWeight() >= QFont::Bold)
            out += "\\b";
        if (format.fontItalic())
            out += "\\i";
        if (format.fontUnderline())
            out += "\\ul";
        if (format.hasProperty(QTextFormat::ForegroundBrush) && format.foreground().style() != Qt::NoBrush)
            out += "\\cf" + QByteArray::number(colourIndex(format.foreground().color()));
        // The closing space ends the last control word; without it, text beginning with "7" after
        // \fs24 would read as \fs247.
        return out + ' ';
    }

    void writeFragment(QByteArray &out, const QTextFragment &fragment)
    {
        const QTextCharFormat format = fragment.charFormat();
        const bool link = format.isAnchor() && !format.anchorHref().isEmpty();
        if (link) {
            QString href = QString::fromUtf8(QUrl(format.anchorHref()).toEncoded());
            // The address stands between quotes in the field instruction, so a quote inside would
            // end it early.
            href.remove(u'"');
            out += "{\\field{\\*\\fldinst{HYPERLINK \"";
            appendEscaped(out, href);
            out += "\"}}{\\fldrslt";
        }
        if (format.isImageFormat()) {
            const QTextImageFormat image = format.toImageFormat();
            const QString file = attachmentFor(image.name());
            // Equal neighbouring images can share one fragment with one placeholder character
            // each, so its length is the number of references to write. An empty file name writes
            // none.
            for (qsizetype i = 0; !file.isEmpty() && i < fragment.length(); ++i) {
                out += "{{\\NeXTGraphic ";
                appendEscaped(out, file);
                // Twips are twentieths of a point: a width of 100 is written as 2000. A size the
                // format does not set is left out.
                if (image.hasProperty(QTextFormat::ImageWidth))
                    out += " \\width" + QByteArray::number(qlonglong(std::llround(image.width() * 20)));
                if (image.hasProperty(QTextFormat::ImageHeight))
                    out += " \\height" + QByteArray::number(qlonglong(std::llround(image.height() * 20)));
                out += "}\\uc0\\u-4 }";
            }
        } else {
            out += '{' + characterControls(format);
            appendEscaped(out, fragment.text());
            out += '}';
        }
        if (link)
            out += "}}";
    }

    // One attachment per image resource, however often the text shows it; images that no
    // longer decode are left out with their references.
    QString attachmentFor(const QString &resourceName)
    {
        const auto known = m_attachmentNames.find(resourceName);
        if (known != m_attachmentNames.end())
            return known->second;
        const QImage image = imageOf(m_document, resourceName);
        // The empty name is remembered too, so a picture that fails is not tried again. Numbers
        // follow the attachments kept: if the first image fails, the second becomes
        // Attachment1.png.
        QString file;
        if (!image.isNull()) {
            file = u"Attachment%1.png"_s.arg(m_attachments.size() + 1);
            m_attachments.emplace_back(file, image);
        }
        m_attachmentNames.emplace(resourceName, file);
        return file;
    }

    const QTextDocument &m_document;
    std::vector<QString> m_fonts;
    std::vector<QColor> m_colours;
    std::map<QString, QString> m_attachmentNames;
    std::vector<std::pair<QString, QImage>> m_attachments;
};

} // namespace

RtfWriter::Output RtfWriter::write(const QTextDocument &document)
{
    return Writer(document).run();
}
