#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>

// Tightens everything under ~/.velmora once per launch: folders 0700, shell
// scripts (extension "sh") 0700, other files 0600. Links are skipped and never
// followed, also one that replaces an item while the walk runs.
class PermissionAudit
{
public:
    struct Counts {
        qint64 inspected = 0;
        qint64 corrected = 0;
        qint64 errors = 0;
    };

    // Walks the whole tree and returns when done; with nothing at ~/.velmora
    // it touches nothing and returns zeros.
    static Counts run();

    static QString summary(qint64 inspected, qint64 corrected, qint64 errors);

    // Test builds only: called with each item's path after the walk read what
    // it is and before its mode is set.
    static void setBeforeChangeHook(std::function<void(const QString &path)> hook);
};
