/*
 * Sets up a mounted drive and a home for the relocated-items cases, and builds items together with
 * the files they describe. The base set-up runs first, and the stored folder and home paths, on
 * which both path helpers rely, are derived from it last.
 */
#include "RelocatedFixture.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>

#include "Foundation/PerMacFolder.h"
#include "Relocation/RelocatedItemsStore.h"
#include "Support/TreeFiles.h"

using namespace Qt::StringLiterals;

namespace MoverTests
{

void RelocatedFixture::SetUp()
{
    MoverFixture::SetUp();
    VELMORA_REQUIRE_DRIVE(drive);
    useDrive(drive);
    folder = perMacFolder(drive.path());
    homePath = standardizedPath(home.path());
}

QString RelocatedFixture::f(const QString &relative) const
{
    return folder + u'/' + relative;
}

QString RelocatedFixture::h(const QString &relative) const
{
    return homePath + u'/' + relative;
}

bool RelocatedFixture::awaitScan(RelocatedItemsStore &store)
{
    // refresh() returns while the scan still runs, so events are processed until the flag drops;
    // false means kWaitMs ran out first.
    store.refresh();
    return QTest::qWaitFor([&] { return !store.isRefreshing(); }, kWaitMs);
}

std::optional<RelocatedItem> RelocatedFixture::itemAt(const RelocatedItemsStore &store, const QString &source)
{
    for (const RelocatedItem &item : store.items()) {
        if (item.manifest.src == source)
            return item;
    }
    return std::nullopt;
}

RelocatedItem RelocatedFixture::relocation(
    const QString &source, const QString &finalDst, RelocatedItem::Integrity integrity, bool link, bool onDisk)
{
    RelocatedItem item;
    item.manifest = manifestOf(source, QFileInfo(finalDst).path(), MovePhase::Done);
    item.manifest.finalDst = finalDst;
    item.manifest.completedAt = QDateTime::currentDateTimeUtc().addSecs(-60);
    item.manifest.srcSizeKB = 1;
    // The verdict is stored as given, not worked out from the files made below.
    item.integrity = integrity;
    EXPECT_TRUE(writeText(finalDst + u"/kept.txt"_s, "kept bytes\n"));
    // Only the source's parent is made, because the source's own path must stay free for the link.
    EXPECT_TRUE(QDir().mkpath(QFileInfo(source).path()));
    if (link)
        EXPECT_TRUE(TreeFiles::makeLink(finalDst, source));
    if (onDisk)
        putOnDisk(item.manifest);
    return item;
}

} // namespace MoverTests
