#pragma once

#include <string>
#include <string_view>

#include "p2p/Core/Bytes.h"
#include "p2p/Core/Error.h"

namespace ruzoda::p2p
{

// RFC 4648 base64 (standard alphabet, padded) and base64url (URL alphabet, unpadded, as multibase "u").
class Base64
{
public:
    static std::string encode(BytesView bytes);
    static std::string encodeUrl(BytesView bytes);
    // Padding is optional on decoding; the other alphabet's characters are refused.
    static P2pResult<Bytes> decode(std::string_view text);
    static P2pResult<Bytes> decodeUrl(std::string_view text);
};

} // namespace ruzoda::p2p
