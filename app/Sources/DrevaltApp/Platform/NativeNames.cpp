/*
 * Maps file name bytes to QString and back without loss. Text that is well formed takes the plain
 * UTF-8 route in both directions; only other names are walked piece by piece. Decoding and
 * encoding share one escape range, so the two must change together.
 */
#include "Platform/NativeNames.h"

#include <QByteArrayView>

namespace
{

// Added to the raw byte: 0xE9 becomes 0xDCE9, and encoding subtracts it again.
constexpr char16_t kNativeEscapeBase = 0xDC00;

// Escapes start at 0xDC80 because bytes below 0x80 are valid UTF-8 by themselves and are never
// escaped.
bool isNativeEscapedByte(char16_t unit)
{
    return unit >= 0xDC80 && unit <= 0xDCFF;
}

// The length of the well-formed UTF-8 sequence at `at`; 0 when none starts there.
qsizetype nativeSequenceAt(QByteArrayView bytes, qsizetype at)
{
    for (qsizetype length = 1; length <= 4 && at + length <= bytes.size(); ++length) {
        if (bytes.sliced(at, length).isValidUtf8())
            return length;
    }
    return 0;
}

} // namespace

QString decodeNativeName(const QByteArray &bytes)
{
    if (QByteArrayView(bytes).isValidUtf8())
        return QString::fromUtf8(bytes);
    QString text;
    text.reserve(bytes.size());
    for (qsizetype at = 0; at < bytes.size();) {
        const qsizetype length = nativeSequenceAt(bytes, at);
        if (length == 0) {
            text.append(QChar(char16_t(kNativeEscapeBase + static_cast<unsigned char>(bytes[at]))));
            ++at;
            continue;
        }
        text.append(QString::fromUtf8(bytes.sliced(at, length)));
        at += length;
    }
    return text;
}

QByteArray encodeNativePath(const QString &path)
{
    if (path.isValidUtf16())
        return path.toUtf8();
    QByteArray bytes;
    bytes.reserve(path.size());
    for (qsizetype at = 0; at < path.size(); ++at) {
        const char16_t unit = path.at(at).unicode();
        // Pairs are tested first: the low half of a real pair can fall in the escape range, as in
        // U+1F4A9, which is D83D DCA9.
        if (QChar::isHighSurrogate(unit) && at + 1 < path.size() && QChar::isLowSurrogate(path.at(at + 1).unicode())) {
            bytes.append(QString(path.sliced(at, 2)).toUtf8());
            ++at;
        } else if (isNativeEscapedByte(unit)) {
            bytes.append(static_cast<char>(unit - kNativeEscapeBase));
        } else {
            bytes.append(QString(QChar(unit)).toUtf8());
        }
    }
    return bytes;
}

bool isPlainNativeName(const QString &text)
{
    return text.isValidUtf16();
}

QString displayedNativeName(const QString &text)
{
    if (text.isValidUtf16())
        return text;
    // Each lone surrogate is replaced one for one, so the length does not change.
    QString shown = text;
    for (qsizetype at = 0; at < shown.size(); ++at) {
        const QChar unit = shown.at(at);
        if (unit.isHighSurrogate() && at + 1 < shown.size() && shown.at(at + 1).isLowSurrogate())
            ++at;
        else if (unit.isSurrogate())
            shown[at] = QChar::ReplacementCharacter;
    }
    return shown;
}
