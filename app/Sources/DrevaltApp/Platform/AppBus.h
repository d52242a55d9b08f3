#pragma once

#include <functional>

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>

// The application's notification bus: named notifications with an optional object and
// user information. Observers run on the main thread: at once when the post comes from
// the main thread, queued to it otherwise.
struct BusNotification {
    QString name;
    QVariant object;
    QVariantMap userInfo;
};

class AppBus final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppBus)

public:
    using Handler = std::function<void(const BusNotification &)>;

    static AppBus &shared();

    explicit AppBus(QObject *parent = nullptr);
    ~AppBus() override;

    // The handler runs for every post of `name` while `context` lives.
    void observe(const QString &name, QObject *context, Handler handler);
    void post(const QString &name, const QVariant &object = {}, const QVariantMap &userInfo = {});

Q_SIGNALS:
    void posted(const BusNotification &notification);
};
