#pragma once

#include <optional>

#include <QDBusConnection>
#include <QObject>
#include <QString>

// The desktop's file manager, default applications and terminal, for the places that show
// the user a file, open an address or a folder in a terminal. Programs run directly with
// their arguments, never through a shell; each is looked up on PATH when it is needed.
class Workspace final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Workspace)

public:
    // Over the session bus.
    static Workspace &shared();
    explicit Workspace(const QDBusConnection &bus, QObject *parent = nullptr);

    // Shows `path` selected in the file manager (org.freedesktop.FileManager1 ShowItems);
    // when no file manager answers, opens the folder that holds it instead. Returns at once:
    // revealFinished says how it went. False for a path that is not absolute.
    bool reveal(const QString &path);
    // Opens an absolute path or an address with a scheme ("https://…") in its default
    // application (xdg-open). False when the text is neither or nothing could be started.
    // In test builds with VELMORA_TEST_OPENED_ADDRESSES set, an address is appended to that
    // file instead (true when written), so no browser starts.
    bool open(const QString &pathOrAddress);
    // The name of the application that opens web addresses: the Name of the desktop entry
    // `xdg-settings get default-web-browser` names; none when there is none. Blocks while
    // xdg-settings runs (a few milliseconds, at most kBrowserQuerySeconds).
    static std::optional<QString> defaultBrowserName();
    static constexpr double kBrowserQuerySeconds = 5;
    // Opens a terminal window (x-terminal-emulator) in `folder`; false when it is not an
    // existing folder or no terminal could be started.
    bool openInTerminal(const QString &folder);

Q_SIGNALS:
    // `shownByFileManager` false: the fallback ran, and `opened` says whether it started.
    void revealFinished(const QString &path, bool shownByFileManager, bool opened);

private:
    bool startDetached(const QString &program, const QStringList &arguments, const QString &workingFolder = {});

    QDBusConnection m_bus;
};
