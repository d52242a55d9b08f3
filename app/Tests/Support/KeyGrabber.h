#pragma once

#include <QProcess>
#include <QStringList>

// Another program holding one key combination of the test display (a key name and X
// modifier names: "n", "shift", "mod4"), until this object is destroyed.
class KeyGrabber
{
public:
    explicit KeyGrabber(const QStringList &combination);
    ~KeyGrabber();
    KeyGrabber(const KeyGrabber &) = delete;
    KeyGrabber &operator=(const KeyGrabber &) = delete;

    bool isGrabbed() const;

private:
    QProcess m_process;
    bool m_grabbed = false;
};
