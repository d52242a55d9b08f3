#pragma once

#include <functional>

#include <QByteArray>
#include <QImage>
#include <QString>

class QTextDocument;

// Reads the RTF subset RtfWriter writes (and the common RTF around it) into a text document:
// paragraphs, fonts, sizes, bold, italic, underline, colours, HYPERLINK fields, Unicode and
// hex escapes, and \NeXTGraphic attachments, whose pictures `attachment` supplies (a null
// image drops the reference). Unknown destinations are skipped. Input that nests too deep or
// holds too many groups is refused; unbalanced groups end the reading where they break.
class RtfReader final
{
public:
    static constexpr int kMaxDepth = 100;
    static constexpr int kMaxGroups = 200000;

    using AttachmentLookup = std::function<QImage(const QString &name)>;

    // Fills the empty `document`; false (the document left in an unspecified state) when the
    // data is not RTF or breaks a limit.
    static bool read(const QByteArray &rtf, const AttachmentLookup &attachment, QTextDocument &document);
};
