// The whole container: zip parsing, limits, entry reading, PNG decoding and the RTF text.
#include <cstddef>
#include <cstdint>

#include <QByteArray>
#include <QTextDocument>

#include "FuzzApplication.h"
#include "Platform/Views/RtfdCodec.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    startFuzzApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QTextDocument document;
    if (RtfdCodec::read(QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size)), document))
        (void)document.toPlainText();
    return 0;
}
