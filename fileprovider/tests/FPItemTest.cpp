/*
 * Checks what an FPItem works out from the path, folder flag, size, tag and time it is built with:
 * identifier, parent, name, content type, capabilities and version string. Two small helpers build
 * items with a fixed tag and no date, so that a table row states just what matters to it. The
 * expected values are written out as literals, so a change to a rule for deriving them has to be
 * made here as well. The tests share no changing state and can run in any order.
 */
#include "FPItem.h"

#include <gtest/gtest.h>

namespace
{

using namespace std::chrono;
constexpr const char *kRoot = FPItem::kRootContainerIdentifier;

FPItem folder(const char *path)
{
    return FPItem(path, true, 0, "t", std::nullopt);
}

FPItem file(const char *path, std::int64_t size = 1)
{
    return FPItem(path, false, size, "t", std::nullopt);
}

// The root is its own parent, so a walk up the parents has to stop by comparing with the root
// identifier; it never meets an empty parent. Without a date, the middle part of the version is 0.
TEST(FPItem, RootItem)
{
    const FPItem root = FPItem::root();
    EXPECT_EQ(root.itemIdentifier(), kRoot);
    EXPECT_EQ(root.parentItemIdentifier(), kRoot);
    EXPECT_EQ(root.filename(), "Velmora");
    EXPECT_EQ(root.contentType(), "inode/directory");
    EXPECT_EQ(root.capabilities(), 43);
    EXPECT_EQ(root.documentSize(), std::nullopt);
    EXPECT_EQ(root.contentModificationDate(), std::nullopt);
    EXPECT_EQ(root.itemVersion(), "root|0|0");
}

// A path is its own identifier once trailing slashes are gone: "/Home/Work/" gives "/Home/Work",
// parent "/Home" and name "Work". The parent of a top-level item is the root identifier, not "/",
// and the empty path stands for the root itself.
TEST(FPItem, IdentifiersAndParents)
{
    const struct {
        const char *name;
        FPItem item;
        const char *identifier;
        const char *parent;
        const char *filename;
    } cases[] = {
        { "TopLevel", folder("/Docs"), "/Docs", kRoot, "Docs" },
        { "Nested", file("/Docs/a.txt"), "/Docs/a.txt", "/Docs", "a.txt" },
        { "TrailingSlashesDropped", folder("/Home/Work/"), "/Home/Work", "/Home", "Work" },
        { "EmptyIsRoot", folder(""), kRoot, kRoot, "Velmora" },
        { "CaseKept", file("/Home/A.PDF"), "/Home/A.PDF", "/Home", "A.PDF" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.item.itemIdentifier(), c.identifier);
        EXPECT_EQ(c.item.parentItemIdentifier(), c.parent);
        EXPECT_EQ(c.item.filename(), c.filename);
    }
}

// Depth and protection decide together. A top-level folder gets 3 while a file beside it gets 43,
// and protection brings either kind down to 1, for the protected folder as for what lies inside
// it. Names compare by case, so "/Home/apps" and "/home/Apps" are ordinary items.
TEST(FPItem, Capabilities)
{
    const struct {
        const char *name;
        FPItem item;
        int expected;
    } cases[] = {
        { "TopLevelFolder", folder("/Home"), 3 },
        { "TopLevelFile", file("/notes.txt"), 43 },
        { "DeeperFolder", folder("/Home/Work"), 43 },
        { "ProtectedFolder", folder("/Home/Caches"), 1 },
        { "InsideProtected", folder("/Home/Caches/npm"), 1 },
        { "ProtectedFile", file("/Home/Apps/Tool.app/Contents/Info.plist"), 1 },
        { "DotFolder", folder("/Home/.cache"), 1 },
        { "InsideDotFolder", file("/Home/.hidden/x"), 1 },
        { "LowerCaseHome", folder("/home/Apps"), 43 },
        { "LowerCaseName", folder("/Home/apps"), 43 },
        { "OtherTopLevel", folder("/Drive/Apps"), 43 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.item.capabilities(), c.expected);
    }
}

// The rule looks at the component right under "/Home": "/Home/Apps" matches, "/Home/Work/Apps"
// does not, nor does a path without its leading slash. Doubled and trailing slashes don't hide a
// match, and the whole name must fit, so "/Home/Projects-Archive" stays free. A leading dot
// protects a name that isn't in the list.
TEST(FPItem, HomeProtection)
{
    const struct {
        const char *path;
        bool expected;
    } cases[] = {
        { "/Home", false },
        { "/Home/", false },
        { "/Home/Projects-Archive", false },
        { "/Home/apps", false },
        { "/home/Apps", false },
        { "/Home/Apps", true },
        { "/Home/Apps/", true },
        { "/Home//Apps/x", true },
        { "/Home/Containers", true },
        { "/Home/Caches", true },
        { "/Home/AppCache-Archive", true },
        { "/Home/Offloaded", true },
        { "/Home/iOS-Backups", true },
        { "/Home/Docker-Data", true },
        { "/Home/Backups", true },
        { "/Home/_pending-delete/x/y", true },
        { "/Home/.x", true },
        { "/Home/Work/Apps", false },
        { "Home/Apps", false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(FPItem::isHomeProtected(c.path), c.expected);
    }
    // The size and both ends of the list are pinned, so adding, dropping or moving a name at
    // either end shows up here as well as in the table.
    EXPECT_EQ(FPItem::criticalHomeFolders().size(), 9u);
    EXPECT_EQ(FPItem::criticalHomeFolders().front(), "Apps");
    EXPECT_EQ(FPItem::criticalHomeFolders().back(), "_pending-delete");
}

// The test creates none of these files, so the type comes from the name. Letter case of the
// extension doesn't matter, a folder stays a folder whatever its name ends in, and an unknown or
// absent extension falls back to the general binary type.
TEST(FPItem, ContentTypeFromTheMimeDatabase)
{
    EXPECT_EQ(file("/Docs/report.pdf").contentType(), "application/pdf");
    EXPECT_EQ(file("/Docs/REPORT.PDF").contentType(), "application/pdf");
    EXPECT_EQ(folder("/Docs/report.pdf").contentType(), "inode/directory");
    EXPECT_EQ(file("/Docs/noextension").contentType(), "application/octet-stream");
    EXPECT_EQ(file("/Docs/x.unknown-ext-zz").contentType(), "application/octet-stream");
    EXPECT_EQ(file("/Docs/.bashrc").contentType(), "application/octet-stream");
}

TEST(FPItem, SizesDatesAndVersions)
{
    const auto epoch = Timestamp();
    // The version joins tag, whole seconds and size: 90700 ms becomes 90, giving "abc|90|5". The
    // date itself keeps its milliseconds.
    const FPItem a("/a", false, 5, "abc", epoch + milliseconds(90700));
    EXPECT_EQ(a.itemVersion(), "abc|90|5");
    EXPECT_EQ(a.documentSize(), 5);
    EXPECT_EQ(a.contentModificationDate(), epoch + milliseconds(90700));
    // 90200 ms also cuts to 90, so two changes within one second differ in version only by tag or
    // size.
    EXPECT_EQ(FPItem("/b", false, 5, "abc", epoch + milliseconds(90200)).itemVersion(), a.itemVersion());
    // Times before the epoch are cut towards zero: -1500 ms gives -1, where rounding down would
    // give -2.
    EXPECT_EQ(FPItem("/c", false, 5, "abc", epoch - milliseconds(1500)).itemVersion(), "abc|-1|5");
    // An empty file has a size of 0, which differs from having none; a folder reports none even
    // when built with 4096.
    EXPECT_EQ(FPItem("/d", false, 0, "t", std::nullopt).documentSize(), 0);
    EXPECT_EQ(FPItem("/e", true, 4096, "t", std::nullopt).documentSize(), std::nullopt);
    EXPECT_NE(FPItem("/a", false, 6, "abc", epoch + milliseconds(90700)).itemVersion(), a.itemVersion());
}

// The name is taken from the path, not from the entry's second field, here "ignored".
TEST(FPItem, FromEntryAndDavPath)
{
    const Entry entry { "/Docs/a b.txt", "ignored", false, 12, "e1", std::nullopt };
    const FPItem item(entry);
    EXPECT_EQ(item.idPath(), "/Docs/a b.txt");
    EXPECT_EQ(item.filename(), "a b.txt");
    EXPECT_EQ(item.size(), 12);
    EXPECT_EQ(item.etag(), "e1");
    // The root identifier turns into "/", while a container identifier that isn't a path passes
    // through unchanged.
    EXPECT_EQ(FPItem::davPath(kRoot), "/");
    EXPECT_EQ(FPItem::davPath("/Docs/"), "/Docs");
    EXPECT_EQ(FPItem::davPath("NSFileProviderWorkingSetContainerItemIdentifier"),
        "NSFileProviderWorkingSetContainerItemIdentifier");
}

} // namespace
