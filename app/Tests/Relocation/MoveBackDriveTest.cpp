#include <gtest/gtest.h>

#include <QFile>
#include <QTest>

#include "RelocatedFixture.h"
#include "Relocation/AutoSyncManager.h"
#include "Relocation/AutoSyncStore.h"
#include "Relocation/LocalFolderMover.h"
#include "Relocation/ManifestStore.h"
#include "Relocation/RelocatedItemsStore.h"
#include "Relocation/TreeDigest.h"
#include "Support/FileChecks.h"

using namespace Qt::StringLiterals;
using Integrity = RelocatedItem::Integrity;

namespace
{

using namespace MoverTests;

class MoveBackDriveTest : public RelocatedFixture
{
protected:
    LocalFolderMover mover;
    AutoSyncManager autoSync { &mover, AutoSyncStore::shared(), {} };
    RelocatedItemsStore store { &mover, autoSync };
};

// A move back names the drive it reads from: another drive at the same path (its marker
// says so) is neither copied from nor has anything removed, before the copy or after it; the
// copy waits in its staging until the swap, so the original never sees any of it.
TEST_F(MoveBackDriveTest, AnotherDriveAtThePathIsNeitherCopiedFromNorEmptied)
{
    const struct {
        const char *name;
        MovePhase swapAt;
    } cases[] = {
        { "before_the_copy", MovePhase::Copying },
        { "before_the_copy_is_removed", MovePhase::CleaningUp },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        setMarker(drive, "UUID-ONE");
        const QString name = QString::fromLatin1(c.name);
        const RelocatedItem item = relocation(h(name), f(u"Home/"_s + name), Integrity::Intact);
        ASSERT_TRUE(writeText(item.manifest.finalDst + u"/Sub/more.txt"_s, "more\n"));
        const std::optional<QString> digest = treeDigest(item.manifest.finalDst);
        ASSERT_TRUE(digest);
        // The move back is the only job at work: the copy starts within the call that queues it.
        const QMetaObject::Connection swap = QObject::connect(
            &mover, &LocalFolderMover::jobTransitioned, [&](const QUuid &, MovePhase, MovePhase to) {
                if (to == c.swapAt)
                    setMarker(drive, "UUID-TWO");
            });
        const auto started = store.moveBack(item, true, std::nullopt);
        ASSERT_TRUE(started) << started.error().message().toStdString();
        const QUuid job = started.value();
        EXPECT_EQ(mover.job(job)->manifest.driveUUID, u"UUID-ONE"_s);
        ASSERT_TRUE(awaitPhase(mover, job, MovePhase::Failed));
        QObject::disconnect(swap);
        EXPECT_EQ(mover.job(job)->manifest.lastError,
            u"Source drive UUID mismatch (UUID-ONE vs UUID-TWO). Refusing to move back from, or remove anything on, a different drive."_s);
        EXPECT_EQ(treeDigest(item.manifest.finalDst), digest) << "the copy on the drive changed";
        EXPECT_FALSE(QFile::exists(item.manifest.src + u"/Sub/more.txt"_s));
        EXPECT_TRUE(ManifestStore::load(item.id()));
        EXPECT_EQ(ManifestStore::load(job)->driveUUID, u"UUID-ONE"_s);
    }
}

} // namespace
