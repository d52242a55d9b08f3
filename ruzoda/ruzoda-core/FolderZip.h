#pragma once

#include <cstdint>
#include <string>

#include "p2p/Core/Error.h"

namespace ruzoda
{

// The summed size of everything beneath the folder that is not a folder (a link counts with its own
// size; entries that can't be read are skipped). Blocks on the disk: run it on a worker.
std::int64_t dirByteSize(const std::string &folder);

// A zip archive of the folder in the temporary folder (`vlbridge-<digits>.zip`), every entry named by
// its path from the folder's parent (so each begins with the folder's name and "/"), Deflate, Zip64
// past 4 GiB, no times or permissions, empty folders not recorded. A link to a file is followed; a link
// to a folder is left out of the walk, so a loop can neither make the archive endless nor fail it;
// things that are neither files nor folders (FIFOs, sockets) are left out, since reading one could
// block for ever. A file that can't be read fails it, and the temporary file is removed. Blocks on the
// disk: run it on a worker.
p2p::P2pResult<std::string> zipToTemp(const std::string &folder);

} // namespace ruzoda
