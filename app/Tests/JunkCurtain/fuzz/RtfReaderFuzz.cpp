// The RTF text alone, every attachment it names answered by a small picture, so mutations
// reach the reader instead of dying in the zip checksum.
#include <cstddef>
#include <cstdint>

#include <QByteArray>
#include <QImage>
#include <QTextDocument>

#include "FuzzApplication.h"
#include "Platform/Views/RtfReader.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    startFuzzApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QImage picture = [] {
        QImage image(3, 2, QImage::Format_ARGB32);
        image.fill(Qt::green);
        return image;
    }();
    QTextDocument document;
    const auto lookup = [](const QString &name) {
        return name.endsWith(QLatin1String(".png")) ? picture : QImage();
    };
    if (RtfReader::read(
            QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size)), lookup, document))
        (void)document.toPlainText();
    return 0;
}
