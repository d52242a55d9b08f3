#pragma once

#include <QObject>
#include <QString>

class UserDefaults;

// Tells of changes that calls of one UserDefaults made, on the main thread (queued there when
// the call came from another), after the file was written. An empty key: anything may have
// changed (the instance was re-pointed). Changes other processes make are not seen.
class UserDefaultsNotice final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UserDefaultsNotice)

public:
    // The notice of that instance, made on first use and kept while the instance lives.
    static UserDefaultsNotice &of(const UserDefaults &defaults);
    // The notice of an instance that is going, if it has one.
    static void forget(const UserDefaults &defaults);

    // From any thread.
    void post(const QString &key);

Q_SIGNALS:
    void changed(const QString &key);

private:
    UserDefaultsNotice();
};
