#include "Foundation/LoginItem.h"

#include "Foundation/DesktopActions.h"
#include "Platform/PlatformPaths.h"

using namespace Qt::StringLiterals;

LoginItem &LoginItem::shared()
{
    static LoginItem item;
    return item;
}

LoginItem::LoginItem(QObject *parent, const QString &path)
    : QObject(parent)
    , m_entry(path)
{
    setIsEnabled(m_entry.isEnabled());
}

LoginItem::~LoginItem() = default;

bool LoginItem::isEnabled() const
{
    return m_isEnabled;
}

const std::optional<QString> &LoginItem::lastError() const
{
    return m_lastError;
}

QStringList LoginItem::launchCommand()
{
    return { PlatformPaths::bundlePath() + u"/Contents/MacOS/Velmora"_s };
}

void LoginItem::setEnabled(bool enabled)
{
    QString error;
    bool done = false;
    if (enabled) {
        QList<AutostartEntry::Action> actions;
        for (const DesktopActions::Action &action : DesktopActions::actions())
            actions.append({ action.word, action.name, launchCommand() + QStringList { u"--action"_s, action.word } });
        done = m_entry.install(launchCommand(), actions, &error);
    } else {
        done = m_entry.remove(&error);
    }
    setLastError(done ? std::nullopt : std::optional<QString>(error));
    setIsEnabled(m_entry.isEnabled());
}

void LoginItem::refresh()
{
    setIsEnabled(m_entry.isEnabled());
}

void LoginItem::setIsEnabled(bool enabled)
{
    m_isEnabled = enabled;
    Q_EMIT isEnabledChanged();
}

void LoginItem::setLastError(std::optional<QString> error)
{
    m_lastError = std::move(error);
    Q_EMIT lastErrorChanged();
}
