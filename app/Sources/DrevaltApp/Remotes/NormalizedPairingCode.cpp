#include "Remotes/NormalizedPairingCode.h"

#include <QStringView>

namespace
{

constexpr qsizetype kPairingCodeLength = 12;
constexpr qsizetype kPairingGroupLength = 4;

} // namespace

QString normalizedPairingCode(const QString &text)
{
    const QStringView alphabet(kPairingCodeAlphabet);
    // Upper-casing can turn one character into several (ß into SS): each is judged on its own.
    const QString upper = text.toUpper();
    QString kept;
    for (const QChar c : upper) {
        if (kept.size() == kPairingCodeLength)
            break;
        if (alphabet.contains(c))
            kept.append(c);
    }
    QString code;
    for (qsizetype i = 0; i < kept.size(); ++i) {
        if (i > 0 && i % kPairingGroupLength == 0)
            code.append(u'-');
        code.append(kept.at(i));
    }
    return code;
}
