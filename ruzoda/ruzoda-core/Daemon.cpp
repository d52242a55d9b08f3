#include "ruzoda-core/Daemon.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <future>
#include <thread>
#include <unistd.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/signal_set.hpp>
#include <asio/steady_timer.hpp>

#include "p2p/Core/TaskLog.h"
#include "ruzoda-core/DaemonLog.h"
#include "ruzoda-core/DaemonOutput.h"
#include "ruzoda-core/Dispatcher.h"
#include "ruzoda-core/LineReader.h"
#include "ruzoda-core/OutputQueue.h"

namespace ruzoda
{

namespace
{

constexpr const char *kShutdownLine = "ravelind shutting down — tearing down node";
// The application waits 1.5 s after the terminate signal: lines already answered get most of that.
constexpr std::chrono::milliseconds kShutdownDrain(1000);
constexpr const char *kDefaultProduct = "velmora";
constexpr const char *kCollabSyncCap = "collab_sync";

std::string env(const char *name)
{
    const char *value = std::getenv(name);
    return value ? value : "";
}

bool envSwitch(const char *name)
{
    return env(name) == "1";
}

// Ends the process at once: the reader thread may sit in a read that nothing else can end. Output
// already queued gets a bounded time to reach the application.
[[noreturn]] void shutDown(const DaemonLog &log, NodeControl &node, OutputQueue &output)
{
    log.write(kShutdownLine);
    node.close();
    output.drain(kShutdownDrain);
    std::_Exit(0);
}

#ifdef __GLIBC__
// Transfers pass through buffers of a few hundred KiB, made and freed thousands of times a second. By
// default each large one is a mapping of its own and the heap's free top goes back to the kernel at
// once, so the next buffer faults its pages in afresh and every unmapping interrupts all threads: a
// receiving io thread spent a tenth of its time there. Blocks up to 1 MiB come from the heap, up to
// 16 MiB of free heap stays for reuse, and every few seconds all free pages go back to the kernel, so a
// daemon that held much for a while (a flood of unread streams) still gives it back.
constexpr std::size_t kHeapBlocksUpTo = 1024 * 1024;
constexpr std::size_t kHeapKeptFree = 16 * 1024 * 1024;
constexpr auto kHeapTrimEvery = std::chrono::seconds(5);

void trimHeapEvery(asio::steady_timer &timer)
{
    timer.expires_after(kHeapTrimEvery);
    timer.async_wait([&timer](const std::error_code &error) {
        if (error)
            return;
        ::malloc_trim(0);
        trimHeapEvery(timer);
    });
}
#endif

// A request line as a request: none for one that does not decode, also when decoding ran out of memory.
std::optional<ControlRequest> decodeLine(const std::string &line, const DaemonLog &log)
{
    try {
        return decodeRequest(line);
    } catch (const std::exception &error) {
        log.logf("control: request of %d bytes dropped: %s", line.size(), error.what());
        return std::nullopt;
    }
}

} // namespace

DaemonEnvironment DaemonEnvironment::fromProcess()
{
    DaemonEnvironment e;
    e.stateDir = env("RUZODA_STATE_DIR");
    if (e.stateDir.empty()) {
        std::string config = env("XDG_CONFIG_HOME");
        if (config.empty()) {
            const std::string home = env("HOME");
            config = home.empty() ? std::string() : home + "/.config";
        }
        e.stateDir = config.empty() ? std::string("VelmoraRuzoda") : config + "/VelmoraRuzoda";
    }
    e.appVersion = env("RUZODA_APP_VERSION");
    e.product = env("RUZODA_PRODUCT");
    if (e.product.empty())
        e.product = kDefaultProduct;
    e.localOnly = envSwitch("RUZODA_LOCAL_ONLY");
    e.autoDetect = envSwitch("RUZODA_AUTODETECT");
    e.debug = envSwitch("RUZODA_DEBUG");
    return e;
}

int runDaemon(const NodeFactory &makeNode)
{
    std::signal(SIGPIPE, SIG_IGN);
    const DaemonEnvironment environment = DaemonEnvironment::fromProcess();
    const DaemonLog log(environment.stateDir + "/ravelind.log");
    const LogFn logLine = [&log](const std::string &message) {
        log.write(message);
    };
    if (environment.debug)
        setNodeDebugLog(logLine);

#ifdef __GLIBC__
    ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(kHeapBlocksUpTo));
    ::mallopt(M_TRIM_THRESHOLD, static_cast<int>(kHeapKeptFree));
#endif
    asio::io_context io(1);
#ifdef __GLIBC__
    asio::steady_timer heapTrim(io);
    trimHeapEvery(heapTrim);
#endif
    auto made = makeNode(io.get_executor(), environment.stateDir, environment.localOnly, logLine);
    if (!made) {
        DaemonOutput failed(DaemonOutput::standardOutput());
        failed.reply(ControlReply::failure(made.error().text));
        return 1;
    }
    std::shared_ptr<NodeControl> node = std::move(made).value();

    if (!environment.appVersion.empty())
        node->setVersion(environment.appVersion);
    node->setProduct(environment.product);
    if (environment.product == kDefaultProduct)
        node->setCaps({ kCollabSyncCap });
    node->setAutoDetect(environment.autoDetect);

    // An application that stops reading must not stop the node: past the queue's bound the daemon ends
    // and the application starts it again with its next request.
    OutputQueue output(STDOUT_FILENO, OutputQueue::Limits {}, [&](std::size_t lines, std::size_t bytes) {
        asio::post(io, [&log, &node, lines, bytes] {
            log.logf("ravelind exiting — standard output not read (%d lines, %d bytes waiting)", lines, bytes);
            node->close();
            std::_Exit(1);
        });
    });
    DaemonOutput out([&output](const std::string &line) { output.push(line); });
    Dispatcher dispatcher(*node, out, log, environment.stateDir, io.get_executor());
    dispatcher.registerCallbacks();
    dispatcher.resumeSharingFromDisk();

    std::vector<std::string> addrs;
    for (const auto &a : node->listenAddrs())
        addrs.push_back(a.toString());
    log.logf("ravelind started — id %s, listening on %v", shortLogId(node->peerId().toString()), addrs);

    asio::signal_set signals(io, SIGINT, SIGTERM);
    signals.async_wait([&](const std::error_code &error, int) {
        if (!error)
            shutDown(log, *node, output);
    });

    // Standard input on its own thread; each line is served on the io_context and the next is read only
    // once the command has replied.
    std::thread reader([&] {
        LineReader lines(STDIN_FILENO);
        std::string line;
        while (lines.next(line)) {
            std::promise<void> served;
            auto request = decodeLine(line, log);
            if (line.capacity() > LineReader::kInitialBuffer)
                std::string().swap(line); // a long line's copy is not kept for the rest of the process
            asio::co_spawn(
                io,
                [&]() -> asio::awaitable<void> {
                    if (request)
                        co_await dispatcher.handle(std::move(*request));
                    else
                        out.reply(ControlReply::failure("bad request"));
                },
                [&served, &out](std::exception_ptr error) {
                    // Every line gets its one reply, or the client's matching by order would slip.
                    if (error) {
                        p2p::logTaskFailure(error);
                        out.reply(ControlReply::failure("internal error"));
                    }
                    served.set_value();
                });
            served.get_future().wait();
        }
        asio::post(io, [&] { shutDown(log, *node, output); });
    });
    reader.detach();
    io.run();
    return 0;
}

} // namespace ruzoda
