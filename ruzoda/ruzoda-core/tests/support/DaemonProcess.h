#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

// ravelind started the way the application starts it: no arguments, standard input and output piped,
// standard error discarded, the environment given here (on top of PATH and HOME). Reads raw output
// lines so tests can compare them byte for byte.
class DaemonProcess
{
public:
    DaemonProcess() = default;
    ~DaemonProcess();
    DaemonProcess(const DaemonProcess &) = delete;
    DaemonProcess &operator=(const DaemonProcess &) = delete;

    // The program under test: RAVELIND_UNDER_TEST when set (another build), else the one built here.
    static std::string program(const std::string &built);

    // argv is the program (possibly behind `ip netns exec <ns>`).
    bool start(const std::vector<std::string> &argv, const std::map<std::string, std::string> &environment);
    bool writeLine(const std::string &line); // appends the newline
    bool writeRaw(const std::string &bytes);
    // The next output line without its newline; none when nothing comes in time or output ended.
    std::optional<std::string> readLine(std::chrono::milliseconds limit = std::chrono::seconds(30));
    // The next line that is a reply (no "event" key); events met on the way are kept in events().
    std::optional<std::string> readReply(std::chrono::milliseconds limit = std::chrono::seconds(30));
    // Reads on until `count` events equal to `event` were seen in all; false when they don't come in time.
    bool waitEvents(
        const std::string &event, std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(30));
    std::size_t countEvents(const std::string &event) const;
    // Bytes of output written by the process and not read yet by the test.
    std::size_t unreadOutput() const;
    void closeInput();
    void signal(int signo);
    // Exit status once the process ended; none when it is still running after the limit.
    std::optional<int> waitExit(std::chrono::milliseconds limit = std::chrono::seconds(30));
    const std::vector<std::string> &events() const
    {
        return m_events;
    }
    int pid() const
    {
        return m_pid;
    }

private:
    int m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    std::string m_buffer;
    std::vector<std::string> m_events;
    std::optional<int> m_status;
};
