#pragma once

#include <QObject>
#include <QStringList>

// Whether the user granted the application full disk access, told by trying to
// open files the system protects. Callers that want a fresh answer assign
// probe() to isGranted; the change is signalled on the main thread.
class FullDiskAccess final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FullDiskAccess)
    Q_PROPERTY(bool isGranted READ isGranted WRITE setGranted NOTIFY isGrantedChanged)

public:
    // Created on first use, with isGranted set from probe().
    static FullDiskAccess &shared();

    bool isGranted() const;
    // From any thread; the value changes and the signal fires on the main thread.
    void setGranted(bool granted);

    // The platform's protected locations; where the system has no such
    // permission, granted.
    static bool probe();
    // True at the first location that opens read-only; false when none does.
    static bool probe(const QStringList &locations);

signals:
    void isGrantedChanged(bool granted);

private:
    FullDiskAccess();

    bool m_granted = false;
};
