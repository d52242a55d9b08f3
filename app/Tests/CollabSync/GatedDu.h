#pragma once

#include <QString>
#include <QStringList>

class TempHome;

// du for the folder audit, held at a gate per folder so that one check can be overtaken by
// another: it notes the folder it was asked about, then waits until the test opens that
// folder's gate with the KiB to print. Installed for the life of the object.
class GatedDu
{
public:
    explicit GatedDu(const TempHome &home);
    ~GatedDu();
    GatedDu(const GatedDu &) = delete;
    GatedDu &operator=(const GatedDu &) = delete;

    // The script was written and installed.
    bool installed() const;
    // The last components of the folders du was started for, in order.
    QStringList starts() const;
    // Lets du for the folder named `name` finish with `kib`.
    bool open(const QString &name, qint64 kib) const;

private:
    QString m_log;
    QString m_gates;
    bool m_installed = false;
};
