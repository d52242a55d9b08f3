#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QByteArray>
#include <QString>
#include <QTcpSocket>
#include <QUrl>

// What the browser-sign-in tests need of 127.0.0.1: the fixed port of rclone's sign-in server,
// a lock to take turns on it, and a browser's first request there.
namespace SignInLoopback
{

inline constexpr quint16 kSignInPort = 53682;

// One GET on 127.0.0.1 without following a redirect: the status line and the headers.
inline QByteArray fetchHead(const QUrl &url)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(url.port()));
    if (!socket.waitForConnected(10000))
        return {};
    socket.write(
        "GET " + url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority) + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
    QByteArray reply;
    while (socket.waitForReadyRead(10000) || socket.bytesAvailable())
        reply += socket.readAll();
    return reply.left(reply.indexOf("\r\n\r\n"));
}

inline QString headerOf(const QByteArray &head, const QByteArray &name)
{
    for (const QByteArray &line : head.split('\n')) {
        if (line.toLower().startsWith(name.toLower() + ':'))
            return QString::fromUtf8(line.mid(name.size() + 1).trimmed());
    }
    return {};
}

// What the provider's page sends the browser back to: rclone's sign-in server with `query`.
inline QByteArray handBack(const QString &query)
{
    QUrl back(QStringLiteral("http://127.0.0.1:%1/").arg(kSignInPort));
    back.setQuery(query);
    return fetchHead(back);
}

inline bool somethingListensOn(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    return socket.waitForConnected(2000);
}

} // namespace SignInLoopback

// rclone's sign-in server has one fixed port. Each test binds it on a loopback of its own
// (PrivateLoopback), where no other program's socket can hold the port; where no namespace can
// be made, the tests that start the server take turns through this lock.
class SignInPortTurn
{
public:
    explicit SignInPortTurn(bool needed)
        : m_fd(needed ? ::open("/tmp/velmora-test-rclone-sign-in.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666) : -1)
    {
        if (m_fd >= 0)
            ::flock(m_fd, LOCK_EX);
    }
    ~SignInPortTurn()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    SignInPortTurn(const SignInPortTurn &) = delete;
    SignInPortTurn &operator=(const SignInPortTurn &) = delete;

private:
    int m_fd;
};
