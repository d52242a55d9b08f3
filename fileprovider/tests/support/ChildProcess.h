#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// A real program the tests start: standard output and standard error are collected together
// by a reader thread, so a test waits on what the program says rather than on time.
class ChildProcess final
{
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    // Starts argv[0] (looked up on PATH) with the environment plus `extra`; false when it cannot.
    // Its standard input is a pipe that stays open, without data, until the program is stopped.
    bool start(const std::vector<std::string> &argv, const std::map<std::string, std::string> &extra = {});
    // The output once it holds `text`, or none when the program ends or the time runs out first.
    std::optional<std::string> waitForOutput(const std::string &text, std::chrono::seconds limit);
    // Waits for the program to end on its own; its exit status, or none after the limit.
    std::optional<int> wait(std::chrono::seconds limit);
    // Ends the program by its pid (SIGTERM) and reaps it.
    void stop();
    std::string output();
    int pid() const
    {
        return m_pid;
    }

    // Runs a program to its end; its exit status (-1 when it did not start) and output.
    static std::pair<int, std::string> run(const std::vector<std::string> &argv);

private:
    void reap(int options);

    int m_pid = -1;
    int m_input = -1;
    std::optional<int> m_status;
    std::thread m_reader;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::string m_output;
    bool m_closed = false;
};
