#pragma once

#include <optional>

#include <QString>

#include "MoverFixture.h"
#include "Relocation/RelocatedItem.h"
#include "Support/DriveFixture.h"

class RelocatedItemsStore;

namespace MoverTests
{

// A home and a real drive reported by the status file, with this computer's folder on it,
// for the relocated-items cases.
class RelocatedFixture : public MoverFixture
{
protected:
    void SetUp() override;

    // A path in this computer's folder on the drive, or in the home.
    QString f(const QString &relative) const;
    QString h(const QString &relative) const;

    // Runs one scan to its end.
    static bool awaitScan(RelocatedItemsStore &store);
    static std::optional<RelocatedItem> itemAt(const RelocatedItemsStore &store, const QString &source);
    // A relocation recorded as a done user move with links, its copy holding one file and, when
    // `link`, a link at the source to the copy; the manifest written when `onDisk`.
    RelocatedItem relocation(const QString &source,
        const QString &finalDst,
        RelocatedItem::Integrity integrity,
        bool link = true,
        bool onDisk = true);

    DriveFixture drive { { .sizeMiB = 320 } };
    QString folder;
    QString homePath;
};

} // namespace MoverTests
