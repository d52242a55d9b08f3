#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGTERM, SIGINT and SIGHUP into a signal on the main thread (through a
// self-pipe), so every way out runs the application's own quit path.
class AppLifecycle final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppLifecycle)

public:
    explicit AppLifecycle(QObject *parent = nullptr);
    ~AppLifecycle() override;

Q_SIGNALS:
    void terminationRequested(int signalNumber);

private:
    void readSignal();

    QSocketNotifier *m_notifier = nullptr;
};
