/*
 * Works in two stages: points past the maximum age go first, judged by the caller's list, then the
 * survivors are read again from the drive and thinned by number and by space. The same candidate
 * test guards all three steps, so a protected point stays even if a limit remains exceeded.
 */
#include "RestorePoints/RestorePointPruning.h"

#include <algorithm>

#include "Relocation/MoveManifest.h"
#include "RestorePoints/RestorePointStore.h"
#include "RestorePoints/TimeMachineManager.h"

using namespace Qt::StringLiterals;

namespace
{

bool byCreation(const RestorePoint &a, const RestorePoint &b)
{
    return a.createdAt < b.createdAt;
}

} // namespace

RestorePointPruning::Outcome RestorePointPruning::run(const Input &input)
{
    const RestorePointStore &store = RestorePointStore::shared();
    // With no drive the outcome is empty, which says nothing about the points the drive holds.
    if (!store.isAvailable())
        return {};
    std::set<QUuid> kept = input.rollingBack;
    // Goes by position, not by date: a list that is not newest first would protect the wrong
    // points.
    for (std::size_t i = 0; i < input.points.size() && i < std::size_t(TimeMachineManager::kKeepMostRecent); ++i)
        kept.insert(input.points[i].id);
    // A createdAt later than now gives a negative age, so such a point is never old enough to
    // remove.
    const auto age = [&](const RestorePoint &point) {
        return double(point.createdAt.secsTo(input.now));
    };
    const auto isCandidate = [&](const RestorePoint &point) {
        return !kept.contains(point.id) && age(point) >= TimeMachineManager::kMinAgeToPruneSeconds;
    };

    std::vector<RestorePoint> sorted = input.points;
    std::stable_sort(sorted.begin(), sorted.end(), byCreation);
    bool removedAny = false;

    bool removedByAge = false;
    for (const RestorePoint &point : sorted) {
        if (isCandidate(point) && age(point) > TimeMachineManager::kMaxAgeSeconds) {
            store.remove(point.id);
            removedByAge = true;
        }
    }
    removedAny = removedByAge;

    // What is left is the drive's own content of those points: a point whose removal failed
    // is still readable and stays, one whose file went away meanwhile is gone.
    const std::optional<QString> folder = store.restorePointsDirectory();
    std::vector<RestorePoint> working;
    for (const RestorePoint &point : sorted) {
        if (!folder)
            break;
        if (std::optional<RestorePoint> read =
                RestorePointStore::readPoint(*folder + u'/' + uuidText(point.id) + u".json"_s))
            working.push_back(std::move(*read));
    }

    // The oldest candidate leaves the working list, whether or not its files could be removed.
    const auto removeOldestCandidate = [&] {
        // working was filled oldest first, so the first match is the oldest candidate.
        const auto found = std::find_if(working.begin(), working.end(), isCandidate);
        if (found == working.end())
            return false;
        // Copied out because erase_if invalidates the iterator.
        const QUuid id = found->id;
        store.remove(id);
        std::erase_if(working, [&](const RestorePoint &point) { return point.id == id; });
        removedAny = true;
        return true;
    };

    // Ends in either case: a call shortens the list by one or returns false when just protected
    // points are left.
    while (qint64(working.size()) > TimeMachineManager::kMaxBatches) {
        if (!removeOldestCandidate())
            break;
    }

    if (const std::optional<QString> root = store.rootURL()) {
        // Measures the whole store, config folders and meta file included, and again after each
        // removal, since points differ in size.
        qint64 used = RestorePointStore::directorySize(*root);
        while (used > input.capBytes && removeOldestCandidate())
            used = RestorePointStore::directorySize(*root);
    }

    std::stable_sort(working.begin(), working.end(), [](const RestorePoint &a, const RestorePoint &b) {
        return a.createdAt > b.createdAt;
    });
    return Outcome { removedAny, std::move(working) };
}
