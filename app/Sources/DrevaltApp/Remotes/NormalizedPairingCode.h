#pragma once

#include <QString>

// The connecting code as the Devices tab's field keeps it: upper case, only characters of
// kPairingCodeAlphabet (nothing is mapped to another: an O is dropped, not read as 0), at
// most 12 of them, written as groups of four joined by "-". Applying it to its own result
// changes nothing.
QString normalizedPairingCode(const QString &text);

inline constexpr char16_t kPairingCodeAlphabet[] = u"0123456789ABCDEFGHJKMNPQRSTVWXYZ";
