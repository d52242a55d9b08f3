/*
 * Decides whether a capture device is busy by walking /proc and resolving the open descriptors of
 * other processes to paths, which are matched against a device pattern. The microphone check also
 * asks the sound server, but only when the walk found nothing, since waiting for pactl can take
 * seconds. Failures along the way count as not in use. In test builds a mutex guards the
 * replaceable patterns.
 */
#include "Platform/CaptureDevices.h"

#include <dirent.h>
#include <mutex>
#include <unistd.h>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include "Platform/PlatformTools.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr auto kCameraPattern = R"(/dev/video[0-9]+)";
constexpr auto kMicrophonePattern = R"(/dev/snd/pcmC[0-9]+D[0-9]+c)";
// Applied to the start and to the finish separately, so a slow pactl can hold the caller for about
// 6 seconds in all.
constexpr int kPactlLimitMs = 3000;

#ifdef VELMORA_TEST_BUILD
std::mutex s_devicesMutex;
std::optional<CaptureDevices::Patterns> s_patterns;
#endif

// Makes the pattern cover the whole path; otherwise /dev/video0 would also be found inside
// /tmp/dev/video0.
QRegularExpression anchored(const QString &pattern)
{
    return QRegularExpression(QRegularExpression::anchoredPattern(pattern));
}

QRegularExpression pattern(bool camera)
{
#ifdef VELMORA_TEST_BUILD
    std::lock_guard lock(s_devicesMutex);
    if (s_patterns)
        return anchored(camera ? s_patterns->camera : s_patterns->microphone);
#endif
    return anchored(QString::fromLatin1(camera ? kCameraPattern : kMicrophonePattern));
}

bool allDigits(const char *name)
{
    // An empty name would pass the loop with nothing checked, so it is refused first.
    if (!*name)
        return false;
    for (; *name; ++name) {
        if (*name < '0' || *name > '9')
            return false;
    }
    return true;
}

// Whether a process other than this one holds a file whose path matches `nodes` open.
// Processes that end, or whose descriptors are closed to us (other users'), are skipped.
bool heldOpenByAnotherProcess(const QRegularExpression &nodes)
{
    const std::string self = std::to_string(::getpid());
    DIR *proc = ::opendir("/proc");
    if (!proc)
        return false;
    bool found = false;
    while (!found) {
        const dirent *entry = ::readdir(proc);
        if (!entry)
            break;
        // Entries of /proc with other names are not processes, and our own descriptors must not
        // count as use by someone else.
        if (!allDigits(entry->d_name) || entry->d_name == self)
            continue;
        const std::string fdFolder = std::string("/proc/") + entry->d_name + "/fd";
        DIR *fds = ::opendir(fdFolder.c_str());
        if (!fds)
            continue;
        while (const dirent *fd = ::readdir(fds)) {
            // Passes over the "." and ".." entries of the folder.
            if (!allDigits(fd->d_name))
                continue;
            char target[4096];
            const std::string link = fdFolder + '/' + fd->d_name;
            const ssize_t length = ::readlink(link.c_str(), target, sizeof target);
            // readlink adds no terminator and cuts a long target silently. A result that fills the
            // buffer may be cut and is skipped; otherwise the length is handed on explicitly.
            if (length <= 0 || length >= ssize_t(sizeof target))
                continue;
            if (nodes.match(QFile::decodeName(QByteArray(target, int(length)))).hasMatch()) {
                found = true;
                // Leaves only the inner loop, so the descriptor folder is still closed before the
                // outer loop sees the flag and ends.
                break;
            }
        }
        ::closedir(fds);
    }
    ::closedir(proc);
    return found;
}

// Whether the sound server reports a stream recording from any source. No pactl, no server,
// or no answer in time: none.
bool soundServerRecording()
{
    QProcess pactl;
    // Keeps error text out of standard output, where any text at all counts as a recording stream.
    pactl.setProcessChannelMode(QProcess::SeparateChannels);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"LC_ALL"_s, u"C"_s);
    pactl.setProcessEnvironment(environment);
    pactl.start(PlatformTools::path(Tool::Pactl), { u"list"_s, u"short"_s, u"source-outputs"_s });
    if (!pactl.waitForStarted(kPactlLimitMs))
        return false;
    if (!pactl.waitForFinished(kPactlLimitMs)) {
        pactl.kill();
        // Waiting after the kill lets the process end before the QProcess object is destroyed.
        pactl.waitForFinished();
        return false;
    }
    if (pactl.exitStatus() != QProcess::NormalExit || pactl.exitCode() != 0)
        return false;
    // One line per recording stream.
    return !pactl.readAllStandardOutput().trimmed().isEmpty();
}

} // namespace

namespace CaptureDevices
{

bool isCameraInUse()
{
    return heldOpenByAnotherProcess(pattern(true));
}

bool isMicrophoneInUse()
{
    return heldOpenByAnotherProcess(pattern(false)) || soundServerRecording();
}

#ifdef VELMORA_TEST_BUILD
void setPatternsForTesting(const std::optional<Patterns> &patterns)
{
    std::lock_guard lock(s_devicesMutex);
    s_patterns = patterns;
}
#endif

} // namespace CaptureDevices
