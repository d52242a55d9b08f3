// The Mach-O reader over any bytes: whatever the input, it reads only inside it and its
// answer keeps the reader's limits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "AppCatalogue/MachOReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto names = MachOReader::installNames({ data, size });
    if (!names)
        return 0;
    if (names->size() > MachOReader::kMaxNames)
        std::abort();
    for (const std::string &name : *names) {
        if (name.empty() || name.size() > MachOReader::kMaxNameBytes)
            std::abort();
    }
    return 0;
}
