/*
 * Compares and normalizes text through ICU by way of UTF-16. Whenever ICU fails, the input comes
 * back unchanged.
 */
#include "Nfc.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

namespace Nfc
{

std::string normalized(std::string_view text)
{
    UErrorCode status = U_ZERO_ERROR;
    // ICU owns this shared instance; it must not be deleted.
    const icu::Normalizer2 *nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status))
        return std::string(text);
    const icu::UnicodeString source = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
    // fromUTF8 turns ill-formed bytes into U+FFFD; such text is compared byte for byte instead.
    std::string roundTrip;
    source.toUTF8String(roundTrip);
    if (roundTrip != text)
        return std::string(text);
    const icu::UnicodeString composed = nfc->normalize(source, status);
    if (U_FAILURE(status))
        return std::string(text);
    std::string out;
    composed.toUTF8String(out);
    return out;
}

bool equivalent(std::string_view a, std::string_view b)
{
    // Identical bytes skip ICU. Otherwise "e" plus U+0301 matches the single letter U+00E9.
    return a == b || normalized(a) == normalized(b);
}

} // namespace Nfc
