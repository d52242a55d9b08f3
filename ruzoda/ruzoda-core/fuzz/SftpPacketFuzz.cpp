// libFuzzer target: SFTP request packets answered by the server over a real shared folder that holds a
// link leading out of it. Any answer is fine; reading, changing or creating anything outside the folder
// is a failure, as is a crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "OutsideFolder.h"
#include "ruzoda-core/Protocols/Sftp/SftpSession.h"
#include "ruzoda-core/tests/support/SilentStream.h"

namespace
{

namespace fs = std::filesystem;

struct Fixture : OutsideFolder {
    Fixture()
        : OutsideFolder("sftp-fuzz")
    {
        fs::create_symlink(outside / "new.txt", share / "dangling");
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static Fixture fixture;
    SilentStream stream;
    ruzoda::sftp::SftpSession session(stream, { { "Docs", fixture.share.string(), true }, { "Ro", fixture.share.string(), false } });
    // The input is a run of packets, each a length byte and that many payload bytes.
    std::string_view rest(reinterpret_cast<const char *>(data), size);
    while (!rest.empty()) {
        const std::size_t n = std::min<std::size_t>(static_cast<std::uint8_t>(rest[0]), rest.size() - 1);
        const std::string reply = session.answer(rest.substr(1, n));
        if (fixture.leaks(reply))
            __builtin_trap();
        rest.remove_prefix(1 + n);
    }
    if (!fixture.outsideUntouched())
        __builtin_trap();
    return 0;
}
