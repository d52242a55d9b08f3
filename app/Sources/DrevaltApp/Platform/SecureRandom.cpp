/*
 * Fills a buffer of the requested length with random bytes; zero gives an empty array, a negative
 * count nothing.
 */
#include "Platform/SecureRandom.h"

#include <openssl/rand.h>

namespace SecureRandom
{

std::optional<QByteArray> bytes(int count)
{
    if (count < 0)
        return std::nullopt;
    QByteArray out(count, Qt::Uninitialized);
    if (count > 0 && RAND_bytes(reinterpret_cast<unsigned char *>(out.data()), count) != 1)
        return std::nullopt;
    return out;
}

} // namespace SecureRandom
