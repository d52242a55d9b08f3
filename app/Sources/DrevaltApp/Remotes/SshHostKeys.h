#pragma once

#include <optional>

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QString>

// The SSH host keys an SFTP account is allowed to meet, in an OpenSSH known_hosts file of our
// own that the account's rclone settings point at: without one rclone takes any key, and the
// password goes to whoever answers at the address.
class SshHostKeys final
{
public:
    SshHostKeys() = delete;

    struct Key {
        QString type; // "ssh-ed25519", "ecdsa-sha2-nistp256", …
        QByteArray blob; // the decoded key
        // "SHA256:" and the unpadded base64 of the blob's SHA-256, as ssh-keygen -l shows it.
        QString fingerprint() const;
        friend bool operator==(const Key &, const Key &) = default;
    };

    struct Scan {
        // None when the server gave no key line.
        std::optional<QList<Key>> keys;
        // What ssh-keyscan said, for the user when there are no keys.
        QString output;
    };

    // ssh-keyscan -T 10 -p <port> -- <host>, on the pool.
    static QFuture<Scan> scan(const QString &host, const QString &port);
    // The distinct keys of ssh-keyscan's output lines ("<host> <type> <base64>"); comments
    // and lines that do not parse are skipped.
    static QList<Key> parseKeyLines(const QByteArray &output);

    // How the file names the server: the host alone on port 22, else "[host]:port".
    static QString hostPattern(const QString &host, const QString &port);
    // ~/.velmora/ssh/known_hosts.
    static QString knownHostsPath();

    enum class Standing { Trusted, Unknown, Changed };
    // Trusted when every key is among the stored ones for that host and port; Changed when
    // the file holds other keys for it; Unknown when it holds none.
    static Standing standing(const QString &host, const QString &port, const QList<Key> &keys);
    static bool isTrusted(const QString &host, const QString &port, const QList<Key> &keys);
    // Replaces the stored keys of that host and port with these, keeping every other line as
    // it was (also lines that do not parse); the file is written whole, 0600 in a 0700
    // folder. The sentence for the user when that fails.
    static std::optional<QString> trust(const QString &host, const QString &port, const QList<Key> &keys);
};
