#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace ruzoda
{

// One value of a log line: %s and %q take a text, %d a whole number, %v any of them (a list prints as
// its items in square brackets separated by blanks, a bool as true or false).
struct LogValue {
    std::variant<std::string, std::int64_t, bool, std::vector<std::string>> value;

    LogValue(std::string text)
        : value(std::move(text))
    {
    }
    LogValue(const char *text)
        : value(std::string(text))
    {
    }
    LogValue(std::string_view text)
        : value(std::string(text))
    {
    }
    LogValue(bool flag)
        : value(flag)
    {
    }
    LogValue(int number)
        : value(static_cast<std::int64_t>(number))
    {
    }
    LogValue(std::int64_t number)
        : value(number)
    {
    }
    LogValue(std::size_t number)
        : value(static_cast<std::int64_t>(number))
    {
    }
    LogValue(std::vector<std::string> list)
        : value(std::move(list))
    {
    }
};

// The format with each verb replaced by the next value; "%%" is a percent sign.
std::string formatLog(std::string_view format, const std::vector<LogValue> &values);
// A text in double quotes with the usual escapes; invalid UTF-8 bytes as \x…
std::string quoteText(std::string_view text);
// Peer id texts in log lines: the text itself up to 8 characters, else "…" and its last 8.
std::string shortLogId(std::string_view idText);

// ravelind.log: one "15:04:05.000  message" line per message, the file opened for appending (0600 when
// created), written with one write and closed every time, so concurrent writers never mix lines.
// A link and anything but a regular file in its place drop the line. The first file it opened stays
// open as well: when no descriptor is left (the moment a failure most needs its line) the line goes
// there instead of being lost.
class DaemonLog
{
public:
    explicit DaemonLog(std::string path);
    void write(const std::string &message) const;
    template <typename... Args> void logf(std::string_view format, Args &&...args) const
    {
        write(formatLog(format, { LogValue(std::forward<Args>(args))... }));
    }
    const std::string &path() const
    {
        return m_path;
    }

private:
    // The descriptor kept for when none can be opened; shared by copies of the log.
    struct Kept {
        std::mutex mutex;
        int fd = -1;
        ~Kept();
    };
    // Opens the log's file as write() does; a descriptor or -errno.
    int openFile() const;

    std::string m_path;
    std::string m_folder;
    std::string m_name;
    std::shared_ptr<Kept> m_kept = std::make_shared<Kept>();
};

} // namespace ruzoda
