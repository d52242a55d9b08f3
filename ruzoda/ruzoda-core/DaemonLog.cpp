#include "ruzoda-core/DaemonLog.h"

#include "ruzoda-core/Utf8.h"

#include <cerrno>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ruzoda
{

namespace
{

std::string plain(const LogValue &v)
{
    struct Visitor {
        std::string operator()(const std::string &s) const
        {
            return s;
        }
        std::string operator()(std::int64_t n) const
        {
            return std::to_string(n);
        }
        std::string operator()(bool b) const
        {
            return b ? "true" : "false";
        }
        std::string operator()(const std::vector<std::string> &list) const
        {
            std::string out = "[";
            for (std::size_t i = 0; i < list.size(); ++i) {
                if (i)
                    out += ' ';
                out += list[i];
            }
            return out + "]";
        }
    };
    return std::visit(Visitor {}, v.value);
}

} // namespace

std::string quoteText(std::string_view text)
{
    std::string out = "\"";
    char hex[8];
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const std::size_t n = utf8Length(text, i);
        if (n == 0) {
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
            ++i;
            continue;
        }
        if (n > 1) {
            out.append(text.substr(i, n));
            i += n;
            continue;
        }
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\a':
            out += "\\a";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\v':
            out += "\\v";
            break;
        default:
            if (c < 0x20 || c == 0x7F) {
                std::snprintf(hex, sizeof hex, "\\x%02x", c);
                out += hex;
            } else {
                out += static_cast<char>(c);
            }
        }
        ++i;
    }
    return out + "\"";
}

std::string formatLog(std::string_view format, const std::vector<LogValue> &values)
{
    std::string out;
    std::size_t next = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        const char c = format[i];
        if (c != '%' || i + 1 == format.size()) {
            out += c;
            continue;
        }
        const char verb = format[++i];
        if (verb == '%') {
            out += '%';
            continue;
        }
        if (next >= values.size()) {
            out += "%!";
            out += verb;
            out += "(MISSING)";
            continue;
        }
        const LogValue &v = values[next++];
        if (verb == 'q')
            out += quoteText(plain(v));
        else
            out += plain(v);
    }
    return out;
}

std::string shortLogId(std::string_view idText)
{
    if (idText.size() <= 8)
        return std::string(idText);
    return "…" + std::string(idText.substr(idText.size() - 8));
}

void DaemonLog::write(const std::string &message) const
{
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t seconds = system_clock::to_time_t(now);
    const auto millis = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local {};
    localtime_r(&seconds, &local);
    char stamp[32];
    std::snprintf(stamp,
        sizeof stamp,
        "%02d:%02d:%02d.%03d  ",
        local.tm_hour,
        local.tm_min,
        local.tm_sec,
        static_cast<int>(millis));
    const std::string line = stamp + message + "\n";
    const int fd = openFile();
    if (fd == -EMFILE || fd == -ENFILE) {
        std::lock_guard lock(m_kept->mutex);
        if (m_kept->fd >= 0) {
            [[maybe_unused]] const auto written = ::write(m_kept->fd, line.data(), line.size());
        }
        return;
    }
    if (fd < 0)
        return;
    [[maybe_unused]] const auto written = ::write(fd, line.data(), line.size());
    {
        std::lock_guard lock(m_kept->mutex);
        if (m_kept->fd < 0) {
            m_kept->fd = fd;
            return;
        }
    }
    ::close(fd);
}

int DaemonLog::openFile() const
{
    // The log's name is opened inside its folder without following a link there (a planted link would
    // send the daemon's lines into any file it can write), and only a regular file takes them: a FIFO is
    // neither waited on nor written.
    const int dir = ::open(m_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return -errno;
    const int fd = ::openat(
        dir, m_name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
    const int error = errno;
    ::close(dir);
    if (fd < 0)
        return -error;
    struct stat st {
    };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -EINVAL;
    }
    return fd;
}

DaemonLog::Kept::~Kept()
{
    if (fd >= 0)
        ::close(fd);
}

DaemonLog::DaemonLog(std::string path)
    : m_path(std::move(path))
{
    const auto slash = m_path.rfind('/');
    m_folder = slash == std::string::npos ? "." : slash == 0 ? "/" : m_path.substr(0, slash);
    m_name = slash == std::string::npos ? m_path : m_path.substr(slash + 1);
}

} // namespace ruzoda
