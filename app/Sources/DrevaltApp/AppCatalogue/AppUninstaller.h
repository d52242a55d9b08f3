#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUuid>

class QObject;

// Removes an application with what it left behind: a plan of the bundle and the leftovers a
// fixed search of the user's Library (on Linux its XDG equivalents) finds, reviewed by the
// user, then removal of exactly the items kept. Items go to the Trash; what the user may not
// move (root-owned) goes there through one administrator command. A safety check refuses the
// whole removal when one item is not plainly the application's own. Never instantiated.
class AppUninstaller final
{
public:
    struct Item {
        QUuid id;
        // Standardised path of the item.
        QString url;
        QString label;
        // Allocated bytes when the item was made; 0 where unknown.
        qint64 sizeBytes = 0;
        bool isAppBundle = false;
        // Delete in place, without the Trash, the existence filter or the safety check: only
        // the link a relocated application leaves in /Applications.
        bool removeDirectly = false;
        // For a removeDirectly item: what the link pointed to when the plan was made, byte for
        // byte (linkTarget()). It is deleted only while it is still that link; whatever stands
        // there instead goes to the Trash or is reported as failed.
        QByteArray linkTarget;

        friend bool operator==(const Item &, const Item &) = default;
    };

    struct Plan {
        QUuid id;
        QString appName;
        std::optional<QString> bundleID;
        // The relocated-app record the plan is for, when it is for one; carried only.
        std::optional<QUuid> recordID;
        // The app-bundle item, the link item when there is one, then the leftovers.
        std::vector<Item> items;

        std::vector<Item> leftoverItems() const;
        std::optional<Item> appItem() const;
    };

    struct RemovalResult {
        QStringList removed;
        QStringList failed;
        std::optional<QString> notice;
        bool neededAdministrator = false;

        friend bool operator==(const RemovalResult &, const RemovalResult &) = default;
    };

    using RemovalHandler = std::function<void(RemovalResult)>;

    AppUninstaller() = delete;

    // The item that stands for the bundle: "Application — <file name>"; none when nothing is
    // at the standardised path.
    static std::optional<Item> appBundleItem(const QString &url, bool removeDirectly);
    // The leftovers found for the application, in the search's order; each location once.
    // Reads the file system on the caller's thread.
    static std::vector<Item> findLeftovers(const QString &displayName, const std::optional<QString> &bundleID);
    // What the link at the path points to, byte for byte; empty when it is no link.
    static QByteArray linkTarget(const QString &url);
    // st_blocks × 512 of the item, or of every entry below a folder; links are not followed.
    static qint64 allocatedSize(const QString &url);
    // The folders below which an application's leftovers may lie, each ending in "/": the
    // home's Library and, where this platform keeps the Library's data elsewhere, those folders.
    static QStringList libraryRoots();
    // Whether the location may be removed as this application's item.
    static bool isSafeToRemove(const QString &url, const std::optional<QString> &bundleID, const QString &displayName);

    // Asks every running instance to quit, force-terminates those still running 3 s later;
    // `done` (main thread, unless `context` is gone) gets whether none runs any more. The
    // waits are main-thread timers; /proc is read on the pool.
    static void quitApp(const std::optional<QString> &bundleID, QObject *context, std::function<void(bool)> done);
    // Removes the items of `removing` as the plan allows; main thread in and out, the moves on
    // the pool.
    static void perform(const Plan &plan, const std::vector<Item> &removing, QObject *context, RemovalHandler done);

    // Blocking parts of a removal; never on the main thread.
    // Each location moved into its volume's Trash: the given path to the new one, for those
    // that moved.
    static QMap<QString, QString> recycle(const QStringList &urls);
    // Moves each into the home's Trash under a free name chosen beforehand, in one
    // administrator command, then writes their info files as the user. True when the command
    // reported success (at once for an empty list).
    static bool recycleAsAdministrator(const QStringList &urls);
};
