// osascript stand-in: the one AppleScript command the service script sends,
//   display notification "<body>" with title "<title>" sound name "<sound>"
// (title and sound optional), posted to the session's freedesktop Notifications
// service, exit 1 when no such service answers; and
//   tell application "<name>" to quit
// as SIGTERM to this user's processes named exactly <name>, exit 1 when none runs.
#include <csignal>
#include <cstdio>
#include <optional>
#include <sys/types.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <QVariantMap>

using namespace Qt::StringLiterals;

namespace
{

// Filled by parse() and sent by post(). An absent title or sound stays an empty string; an empty
// sound is left out of the message, an empty title is sent as it is.
struct Notification {
    QString body;
    QString title;
    QString sound;
};

// Reads one AppleScript string literal at `pos` (backslash escapes \" and \\).
std::optional<QString> readString(const QString &text, qsizetype &pos)
{
    // On success `pos` ends just past the closing quote. On failure it may already have moved, so
    // a caller that wants to try something else must pass a copy.
    while (pos < text.size() && text[pos].isSpace())
        ++pos;
    if (pos >= text.size() || text[pos] != u'"')
        return std::nullopt;
    QString value;
    for (++pos; pos < text.size(); ++pos) {
        const QChar c = text[pos];
        // \n and \t become a line feed and a tab; any other escaped character stands for itself,
        // so \" does not end the string.
        if (c == u'\\' && pos + 1 < text.size()) {
            const QChar next = text[++pos];
            value.append(next == u'n' ? QChar(u'\n') : next == u't' ? QChar(u'\t') : next);
        } else if (c == u'"') {
            ++pos;
            return value;
        } else {
            value.append(c);
        }
    }
    // The text ended before a closing quote, so the whole literal is rejected.
    return std::nullopt;
}

// Matches the words in order, case-sensitively, skipping whitespace before each. A failure can
// leave `pos` after the words that did match: trying "with title" on "with sound" stops past
// "with".
bool readWords(const QString &text, qsizetype &pos, const QString &words)
{
    for (const QString &word : words.split(u' ')) {
        while (pos < text.size() && text[pos].isSpace())
            ++pos;
        if (text.mid(pos, word.size()) != word)
            return false;
        pos += word.size();
    }
    return true;
}

// Accepts the script only if all of it is understood. After the body, the clauses may come in any
// order, and a repeated one replaces the earlier value.
std::optional<Notification> parse(const QString &script)
{
    qsizetype pos = 0;
    if (!readWords(script, pos, u"display notification"_s))
        return std::nullopt;
    Notification n;
    const auto body = readString(script, pos);
    if (!body)
        return std::nullopt;
    n.body = *body;
    for (;;) {
        // Each clause is tried on a copy of the position, reset before the next attempt, because a
        // partial match moves it. `pos` advances only once a clause has been read completely.
        qsizetype at = pos;
        if (readWords(script, at, u"with title"_s)) {
            const auto title = readString(script, at);
            if (!title)
                return std::nullopt;
            n.title = *title;
        } else if (at = pos; readWords(script, at, u"subtitle"_s)) {
            // A subtitle must be a valid string, but its text is dropped: Notification has no
            // field for it.
            if (!readString(script, at))
                return std::nullopt;
        } else if (at = pos; readWords(script, at, u"sound name"_s)) {
            const auto sound = readString(script, at);
            if (!sound)
                return std::nullopt;
            n.sound = *sound;
        } else {
            break;
        }
        pos = at;
    }
    while (pos < script.size() && script[pos].isSpace())
        ++pos;
    // Anything left over rejects the script, so an unsupported clause is refused instead of being
    // silently ignored.
    if (pos != script.size())
        return std::nullopt;
    return n;
}

int post(const Notification &n)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        std::fprintf(stderr, "osascript: no notification service is running (-600)\n");
        return 1;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(u"org.freedesktop.Notifications"_s,
        u"/org/freedesktop/Notifications"_s,
        u"org.freedesktop.Notifications"_s,
        u"Notify"_s);
    QVariantMap hints;
    if (!n.sound.isEmpty())
        hints.insert(u"sound-name"_s, n.sound);
    // The order and types must match the Notify signature, hence the explicit uint and int. 0
    // replaces no earlier notification, and -1 leaves the display time to the service.
    call << u"Velmora"_s << uint(0) << QString() << n.title << n.body << QStringList() << hints << int(-1);
    // Waits at most 5000 ms. An error reply and a timeout both end in the same message as a
    // missing session bus.
    const QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        std::fprintf(stderr, "osascript: no notification service is running (-600)\n");
        return 1;
    }
    return 0;
}

std::optional<QString> parseQuit(const QString &script)
{
    qsizetype pos = 0;
    if (!readWords(script, pos, u"tell application"_s))
        return std::nullopt;
    const auto name = readString(script, pos);
    // An empty name is refused here, so quit() has a name to compare with.
    if (!name || name->isEmpty() || !readWords(script, pos, u"to quit"_s))
        return std::nullopt;
    while (pos < script.size() && script[pos].isSpace())
        ++pos;
    if (pos != script.size())
        return std::nullopt;
    return name;
}

// A process's name: its comm, or for names longer than comm keeps, its program's file name.
bool processNamed(const QString &pidDir, const QString &name)
{
    QFile comm(pidDir + u"/comm"_s);
    if (!comm.open(QIODevice::ReadOnly))
        return false;
    // The kernel ends comm with a line feed, which has to go before the comparison.
    const QString shortName = QString::fromUtf8(comm.readAll()).trimmed();
    if (shortName == name)
        return true;
    // Linux keeps at most 15 bytes of a name in comm, so "LongApplicationName" appears there as
    // "LongApplication". Only a name that long, beginning with what comm holds, is worth checking
    // against the command line.
    if (name.size() < 15 || !name.startsWith(shortName))
        return false;
    QFile cmdline(pidDir + u"/cmdline"_s);
    if (!cmdline.open(QIODevice::ReadOnly))
        return false;
    // Arguments in cmdline are separated by NUL bytes, so the first piece is the program as it was
    // started; only its file name is compared.
    const QByteArray argv0 = cmdline.readAll().split('\0').value(0);
    return QFileInfo(QString::fromUtf8(argv0)).fileName() == name;
}

int quit(const QString &name)
{
    int signalled = 0;
    const uid_t me = ::getuid();
    const QStringList pids = QDir(u"/proc"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : pids) {
        bool ok = false;
        const pid_t pid = pid_t(entry.toInt(&ok));
        // Entries of /proc that are not numbers, such as "self", are not processes. This process
        // is skipped so that it cannot signal itself.
        if (!ok || pid == ::getpid())
            continue;
        const QString dir = u"/proc/"_s + entry;
        if (QFileInfo(dir).ownerId() != me || !processNamed(dir, name))
            continue;
        // Only signals that were delivered count. A process that ended since the listing makes
        // kill() fail, and if no other matches, the application is reported as not running.
        // SIGTERM is sent without waiting for the process to exit.
        if (::kill(pid, SIGTERM) == 0)
            ++signalled;
    }
    if (signalled == 0) {
        std::fprintf(stderr, "osascript: application \"%s\" isn't running. (-600)\n", qPrintable(name));
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // Qt's D-Bus classes need an application object, so it exists before post() connects to the
    // bus.
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() == 2 && args[0] == u"-e"_s) {
        // The two commands start with different words, so at most one parser accepts a script. One
        // that neither accepts falls through to the message below.
        if (const auto notification = parse(args[1]))
            return post(*notification);
        if (const auto application = parseQuit(args[1]))
            return quit(*application);
    }
    // Names the second argument, normally the script after -e, or the first if it is alone, cut to
    // 60 characters.
    std::fprintf(stderr,
        "osascript: %s is not available on this system\n",
        args.isEmpty() ? "this command" : qPrintable(args.value(1, args[0]).left(60)));
    return 1;
}
