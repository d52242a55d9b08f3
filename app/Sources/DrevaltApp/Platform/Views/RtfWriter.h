#pragma once

#include <utility>
#include <vector>

#include <QByteArray>
#include <QImage>
#include <QString>

class QTextDocument;

// Writes a text document as RTF: paragraphs, font family, size and bold/italic traits,
// underline, foreground colour, links as HYPERLINK fields and images as \NeXTGraphic
// references to attachments (bounds in twips) that travel beside the text.
class RtfWriter final
{
public:
    struct Output {
        QByteArray rtf;
        // The attachments the text names, as file name and picture, in order of first use.
        std::vector<std::pair<QString, QImage>> attachments;
    };

    static Output write(const QTextDocument &document);
};
