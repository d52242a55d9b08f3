#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The XDG autostart entry that starts the application when the user logs in: a desktop
// entry file in $XDG_CONFIG_HOME/autostart (~/.config when unset). The session starts what
// the file names; the user's session settings may edit or hide it.
class AutostartEntry
{
public:
    // One of the entry's desktop actions.
    struct Action {
        QString id;
        QString name;
        QStringList command;
    };

    static constexpr char16_t kFileName[] = u"com.velmora.app.desktop";

    // <config>/autostart/com.velmora.app.desktop from the environment as it is now.
    static QString defaultPath();

    explicit AutostartEntry(QString path = defaultPath());

    QString path() const;

    // The file exists, is a well-formed desktop entry with an Exec line, and is neither
    // Hidden=true nor X-GNOME-Autostart-enabled=false.
    bool isEnabled() const;

    // Writes the entry for `command` (program first) atomically, replacing whatever is
    // there. False, with the system's reason in `error`, when it cannot.
    bool install(const QStringList &command, const QList<Action> &actions, QString *error) const;
    // Removes the file. False, with the system's reason, when there is none or it stays.
    bool remove(QString *error) const;

    // The file's text for `command` and `actions`.
    static QByteArray entryText(const QStringList &command, const QList<Action> &actions);

private:
    QString m_path;
};
