#pragma once

#include <atomic>
#include <mutex>
#include <thread>

#include <QByteArray>
#include <QString>
#include <QStringList>

// Runs, as root, the administrator lines that the test user's pkexec hands over: the program
// pkexec() writes takes the line pkexec would run (`pkexec /bin/sh -c <line>`), leaves it as
// req.<n> in the folder and waits for out.<n> and done.<n>, which the broker writes once it
// has run the line. The folder must be writable by the user (0777).
class RootBroker
{
public:
    explicit RootBroker(const QString &folder);
    ~RootBroker();
    RootBroker(const RootBroker &) = delete;
    RootBroker &operator=(const RootBroker &) = delete;

    // Every line run so far, in order.
    QStringList lines() const;
    // The text of a pkexec program that hands its line to the broker serving `folder`.
    static QByteArray pkexec(const QString &folder);

private:
    void serve();

    QString m_folder;
    mutable std::mutex m_mutex;
    QStringList m_lines;
    std::atomic_bool m_stop { false };
    std::thread m_thread;
};
