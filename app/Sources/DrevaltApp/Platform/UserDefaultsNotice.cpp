/*
 * Keeps one notice object per UserDefaults address in a table guarded by a mutex, and emits its
 * signal directly on the application's thread or queues it there from another.
 */
#include "Platform/UserDefaultsNotice.h"

#include <mutex>

#include <QCoreApplication>
#include <QHash>
#include <QThread>

namespace
{

std::mutex &noticeMutex()
{
    static std::mutex s_mutex;
    return s_mutex;
}

QHash<const UserDefaults *, UserDefaultsNotice *> &noticeTable()
{
    static QHash<const UserDefaults *, UserDefaultsNotice *> s_table;
    return s_table;
}

} // namespace

UserDefaultsNotice::UserDefaultsNotice()
{
    // The first use may come from any thread, but queued emissions run on the thread the object
    // belongs to.
    if (const QCoreApplication *app = QCoreApplication::instance())
        moveToThread(app->thread());
}

UserDefaultsNotice &UserDefaultsNotice::of(const UserDefaults &defaults)
{
    std::lock_guard lock(noticeMutex());
    UserDefaultsNotice *&notice = noticeTable()[&defaults];
    if (!notice)
        notice = new UserDefaultsNotice;
    return *notice;
}

void UserDefaultsNotice::forget(const UserDefaults &defaults)
{
    std::lock_guard lock(noticeMutex());
    // Not deleted on the spot, since the caller may be on another thread than the notice.
    if (UserDefaultsNotice *notice = noticeTable().take(&defaults))
        notice->deleteLater();
}

void UserDefaultsNotice::post(const QString &key)
{
    // Before the application exists there is only the one thread.
    const QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) {
        Q_EMIT changed(key);
        return;
    }
    // With the notice as context, a queued call is dropped if the notice is deleted first.
    QMetaObject::invokeMethod(
        this, [this, key] { Q_EMIT changed(key); }, Qt::QueuedConnection);
}
