#pragma once

#include <QString>
#include <QStringList>

// The application's log: every line goes to standard error and the system
// journal. Tests hold a Capture to read what was written.
namespace SystemLog {

void write(const QString &line);

class Capture {
public:
    Capture();
    ~Capture();
    Capture(const Capture &) = delete;
    Capture &operator=(const Capture &) = delete;

    QStringList lines() const;
    bool contains(const QString &text) const;

private:
    friend void write(const QString &line);
    void append(const QString &line);
    mutable QStringList m_lines;
};

} // namespace SystemLog
