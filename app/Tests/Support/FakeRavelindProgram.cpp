// A scripted stand-in for the bridge daemon, for tests that must not start the real one
// outside a network namespace. It speaks the daemon's framing (one JSON line in, one line out
// per request, events on the same output) and follows the script "ravelind-script.json" next to
// its own file; it records what it was given in "ravelind-record/" there:
//   launches.jsonl  {"pid", "env": {RUZODA_* variables}} per start
//   requests.jsonl  {"pid", "line"} per request line, as read
//   signals.jsonl   {"pid", "signal": "TERM"} per terminate signal
//   exits.jsonl     {"pid", "how": "eof" | "term" | "script"} per exit
//
// Script: {"atStart": [raw lines], "ignoreTerm": bool, "ignoreEof": bool,
//          "replies": {"<cmd>" or "*": [step, ...]}}; the steps of a command are used in order
// and the last one repeats. A step: {"delayMs", "holdUntil": path (waits until that file
// exists, at most a minute), "before": [raw lines], "reply": object, "noReply": bool,
// "split": bool (the reply in two writes), "after": [raw lines], "exit": status}. Without a step the reply is {"ok": true} with the always-present keys.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include <nlohmann/json.hpp>

namespace
{

std::string g_recordDir;
int g_signalsFd = -1;
int g_exitsFd = -1;
volatile sig_atomic_t g_ignoreTerm = 0;
char g_termLine[96];
size_t g_termLineLength = 0;
char g_termExitLine[96];
size_t g_termExitLength = 0;

void append(const std::string &name, const nlohmann::json &record)
{
    std::ofstream out(g_recordDir + "/" + name, std::ios::app);
    out << record.dump() << "\n";
}

void onTerm(int)
{
    if (g_signalsFd >= 0)
        (void)!::write(g_signalsFd, g_termLine, g_termLineLength);
    if (g_ignoreTerm)
        return;
    if (g_exitsFd >= 0)
        (void)!::write(g_exitsFd, g_termExitLine, g_termExitLength);
    _exit(0);
}

void writeOut(const std::string &text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(STDOUT_FILENO, text.data() + done, text.size() - done);
        if (n <= 0)
            std::exit(3);
        done += size_t(n);
    }
}

void writeLines(const nlohmann::json &lines)
{
    if (!lines.is_array())
        return;
    for (const nlohmann::json &line : lines)
        writeOut((line.is_string() ? line.get<std::string>() : line.dump()) + "\n");
}

nlohmann::json withAlwaysKeys(nlohmann::json reply)
{
    for (const char *key : { "ok", "paused", "sharing", "pairingOpen" }) {
        if (!reply.contains(key))
            reply[key] = std::string(key) == "ok";
    }
    return reply;
}

void exitRecorded(int status, const char *how)
{
    append("exits.jsonl", { { "pid", ::getpid() }, { "how", how } });
    std::exit(status);
}

} // namespace

int main()
{
    char self[4096];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        return 2;
    self[length] = 0;
    std::string folder(self);
    folder.erase(folder.rfind('/'));
    g_recordDir = folder + "/ravelind-record";
    ::mkdir(g_recordDir.c_str(), 0700);

    nlohmann::json script = nlohmann::json::object();
    {
        std::ifstream in(folder + "/ravelind-script.json");
        if (in)
            script = nlohmann::json::parse(in, nullptr, false);
        if (!script.is_object())
            script = nlohmann::json::object();
    }

    nlohmann::json env = nlohmann::json::object();
    for (char **entry = environ; *entry; ++entry) {
        const std::string text(*entry);
        if (text.rfind("RUZODA_", 0) == 0) {
            const size_t equals = text.find('=');
            env[text.substr(0, equals)] = text.substr(equals + 1);
        }
    }

    g_signalsFd = ::open((g_recordDir + "/signals.jsonl").c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    g_exitsFd = ::open((g_recordDir + "/exits.jsonl").c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    g_termLineLength =
        size_t(std::snprintf(g_termLine, sizeof g_termLine, "{\"pid\":%d,\"signal\":\"TERM\"}\n", int(::getpid())));
    g_termExitLength = size_t(
        std::snprintf(g_termExitLine, sizeof g_termExitLine, "{\"pid\":%d,\"how\":\"term\"}\n", int(::getpid())));
    g_ignoreTerm = script.value("ignoreTerm", false) ? 1 : 0;
    struct sigaction action {
    };
    action.sa_handler = onTerm;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    // Recorded once its handlers are in place, so a test that saw the launch can signal it.
    append("launches.jsonl", { { "pid", ::getpid() }, { "env", env } });

    writeLines(script.value("atStart", nlohmann::json::array()));

    const nlohmann::json replies = script.value("replies", nlohmann::json::object());
    std::map<std::string, size_t> used;
    std::string line;
    while (std::getline(std::cin, line)) {
        append("requests.jsonl", { { "pid", ::getpid() }, { "line", line } });
        const nlohmann::json request = nlohmann::json::parse(line, nullptr, false);
        std::string cmd = request.is_object() && request.contains("cmd") && request["cmd"].is_string()
            ? request["cmd"].get<std::string>()
            : std::string();
        nlohmann::json steps = replies.contains(cmd) ? replies[cmd] : replies.value("*", nlohmann::json::array());
        nlohmann::json step = nlohmann::json::object();
        if (steps.is_array() && !steps.empty()) {
            size_t &n = used[cmd];
            step = steps[std::min(n, steps.size() - 1)];
            ++n;
        }
        if (const int delay = step.value("delayMs", 0); delay > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        if (const std::string hold = step.value("holdUntil", std::string()); !hold.empty()) {
            struct stat held {};
            const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
            while (::stat(hold.c_str(), &held) != 0 && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        writeLines(step.value("before", nlohmann::json::array()));
        if (!step.value("noReply", false)) {
            nlohmann::json reply = step.contains("reply") ? step["reply"] : nlohmann::json::object();
            if (!request.is_object() && !step.contains("reply"))
                reply = { { "ok", false }, { "error", "bad request" } };
            const std::string text = withAlwaysKeys(reply).dump() + "\n";
            if (step.value("split", false)) {
                writeOut(text.substr(0, text.size() / 2));
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
                writeOut(text.substr(text.size() / 2));
            } else {
                writeOut(text);
            }
        }
        writeLines(step.value("after", nlohmann::json::array()));
        if (step.contains("exit"))
            exitRecorded(step["exit"].get<int>(), "script");
    }
    if (script.value("ignoreEof", false)) {
        for (;;)
            ::pause();
    }
    exitRecorded(0, "eof");
}
