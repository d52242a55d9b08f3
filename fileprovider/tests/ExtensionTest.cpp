/*
 * Drives FileProviderExtension against a real WebDAV server that serves a folder on disk, and
 * checks both what the completions report and what the disk then holds. The fixture plants a small
 * tree, starts the server and makes the extension; its helpers turn the asynchronous calls into
 * blocking ones and count each completion. Refusals decided without the server must complete
 * before the call returns, while other answers may come later from a worker. The last tests need
 * no server: they cover a missing configuration, path building and temporary files.
 */
#include "FileProviderExtension.h"

#include <atomic>
#include <filesystem>
#include <memory>
#include <set>

#include <gtest/gtest.h>

#include "Completions.h"
#include "MimeTypes.h"
#include "ServedDomain.h"
#include "Support/RealPeer.h"
#include "WebDAVClient.h"

namespace
{

namespace fs = std::filesystem;

// The identifier of the root container, which the extension treats as the path "/".
constexpr char kRoot[] = "NSFileProviderRootContainerItemIdentifier";

// A set, so comparisons do not depend on the order in which the server lists members.
std::set<std::string> pathsOf(const std::vector<FPItem> &items)
{
    std::set<std::string> out;
    for (const auto &item : items)
        out.insert(item.idPath());
    return out;
}

// Reads the names from the disk byte for byte, so a change of case or of Unicode form shows, which
// a reply of the extension alone would not prove.
std::set<std::string> namesIn(const fs::path &folder)
{
    std::set<std::string> out;
    for (const auto &entry : fs::directory_iterator(folder))
        out.insert(entry.path().filename().string());
    return out;
}

// The served tree every test starts from.
void plant(const fs::path &served)
{
    fs::create_directories(served / "Docs" / "Sub");
    fs::create_directories(served / "Empty");
    fs::create_directories(served / "Home" / "Work");
    // Home/Offloaded and Home/.hidden are protected: the tests expect writes there to be refused.
    // Home/Work is the ordinary folder beside them.
    fs::create_directories(served / "Home" / "Offloaded");
    fs::create_directories(served / "Home" / ".hidden");
    // The lengths matter: the tests expect a size of 5 for a.txt and 3 for top.txt.
    writeFile(served / "Docs" / "a.txt", "alpha");
    writeFile(served / "Docs" / "Sub" / "deep.txt", "deep");
    writeFile(served / "Home" / "Offloaded" / "keep.txt", "keep");
    writeFile(served / "top.txt", "top");
}

// Gives each test its own served tree, server and extension, so that changes made by one test do
// not reach the next.
class ExtensionTest : public testing::Test
{
protected:
    void SetUp() override
    {
        REQUIRE_REAL_PEER(ServedDomain::missing());
        // The tree is in place before the server starts, and the server runs before the extension
        // is made. hasClient() then proves that the configuration was loaded, without which every
        // lookup below the root would fail for another reason.
        plant(m_domain.served());
        ASSERT_TRUE(m_domain.start()) << m_domain.serverOutput();
        m_extension = std::make_unique<FileProviderExtension>("VelmoraDrive");
        ASSERT_TRUE(m_extension->hasClient());
    }

    void TearDown() override
    {
        // The extension waits for its workers: every completion has run by now, and each once.
        m_extension.reset();
        // googletest also comes here when SetUp stopped early; there are then no counters to
        // check.
        for (std::size_t i = 0; i < m_calls.size(); ++i)
            EXPECT_EQ(*m_calls[i], 1) << "completion " << i;
    }

    // Counts a completion's calls for the check at the end.
    template<typename Handler> auto counted(Handler handler)
    {
        // The wrapper holds its own reference to the counter, so growth of the vector cannot
        // disturb it. The counter is atomic because completions may run on worker threads.
        auto calls = m_calls.emplace_back(std::make_shared<std::atomic<int>>(0));
        return [calls, handler = std::move(handler)](auto... args) mutable {
            // Counted before the handler runs, so the count is already up when the handler wakes a
            // waiting test.
            ++*calls;
            handler(std::move(args)...);
        };
    }

    // What the completion was given: the item when the lookup succeeded, the error when it failed.
    struct Lookup {
        std::optional<FPItem> item;
        std::optional<FPError> error;
    };
    // Blocks until the answer is there. The recorder lives on this stack frame, so the call must
    // not return before the completion has run.
    Lookup lookup(std::string_view identifier)
    {
        Recorder<std::optional<FPItem>, std::optional<FPError>> done;
        m_extension->item(identifier, counted(done.handler()));
        // EXPECT rather than ASSERT, because googletest's fatal checks can only be used in
        // functions that return void.
        EXPECT_TRUE(done.waitForCall());
        return { std::get<0>(done.first()), std::get<1>(done.first()) };
    }

    // A write; `refused` says the completion must have run before the call returned.
    WriteResult create(ItemTemplate item, std::optional<std::string> contents = {}, bool refused = false)
    {
        Recorder<WriteResult> done;
        m_extension->createItem(item, std::move(contents), counted(done.handler()));
        EXPECT_EQ(done.calls(), refused ? 1 : done.calls());
        EXPECT_TRUE(done.waitForCall());
        return std::get<0>(done.first());
    }
    // The template carries the wanted state and `fields` says which parts of it changed: a new
    // file name without ItemField::Filename is not a request to rename.
    WriteResult modify(ItemTemplate item,
        unsigned fields,
        std::optional<std::string> contents = {},
        unsigned options = 0,
        bool refused = false)
    {
        Recorder<WriteResult> done;
        m_extension->modifyItem(item, fields, std::move(contents), options, counted(done.handler()));
        // Checked before any wait: a refusal that needs no server has completed by now, while one
        // that must first ask may still be on its way.
        if (refused) {
            EXPECT_EQ(done.calls(), 1);
        }
        EXPECT_TRUE(done.waitForCall());
        return std::get<0>(done.first());
    }
    // No error means that the item was deleted. `refused` has the same meaning as in modify().
    std::optional<FPError> remove(std::string_view identifier, bool refused = false)
    {
        Recorder<std::optional<FPError>> done;
        m_extension->deleteItem(identifier, counted(done.handler()));
        if (refused) {
            EXPECT_EQ(done.calls(), 1);
        }
        EXPECT_TRUE(done.waitForCall());
        return std::get<0>(done.first());
    }
    std::shared_ptr<RecordingObserver> enumerate(std::string_view container, std::string_view page = {})
    {
        auto observer = std::make_shared<RecordingObserver>();
        // The enumerator is a temporary that the caller drops at the end of this statement, so a
        // listing must finish without the caller holding it. The observer is shared for the same
        // reason.
        m_extension->enumerator(container)->enumerateItems(observer, page);
        EXPECT_TRUE(observer->waitForEnd());
        return observer;
    }
    std::string source(const std::string &text)
    {
        // Numbered, so two sources in one test never share a file. They lie in the home's root and
        // not in the temporary folder, which some tests expect to be empty afterwards.
        const fs::path file = m_domain.home().root() / ("source-" + std::to_string(++m_sources));
        writeFile(file, text);
        return file.string();
    }

    // Declared before the extension and so destroyed after it: the server is still there while the
    // extension winds down.
    ServedDomain m_domain;
    std::unique_ptr<FileProviderExtension> m_extension;
    // One counter for each wrapped completion, in the order of the calls; TearDown names a wrong
    // one by its index.
    std::vector<std::shared_ptr<std::atomic<int>>> m_calls;
    int m_sources = 0;
};

// True just for the POSIX error 1, EPERM. A missing error gives false, so the same check also
// shows that an operation was not refused.
bool isPermDenied(const std::optional<FPError> &error)
{
    return error && error->domain == FPError::Domain::Posix && error->code == 1;
}

TEST_F(ExtensionTest, ListingReportsEveryMemberInOneBatch)
{
    const struct {
        const char *container;
        const char *page;
        std::set<std::string> expected;
    } cases[] = {
        { kRoot, "", { "/Docs", "/Empty", "/Home", "/top.txt" } },
        { "/", "", { "/Docs", "/Empty", "/Home", "/top.txt" } },
        // The start page is ignored: any page gives the whole folder again.
        { "/Docs", "page-7", { "/Docs/a.txt", "/Docs/Sub" } },
        { "/Docs/", "", { "/Docs/a.txt", "/Docs/Sub" } },
        { "/Empty", "", {} },
        // The working set is a path like any other; not absolute, it addresses the server root,
        // whose own entry then differs from the container and is listed too.
        { "NSFileProviderWorkingSetContainerItemIdentifier", "", { "/", "/Docs", "/Empty", "/Home", "/top.txt" } },
    };
    // The cases run in one test on the same tree, which listings leave as it was.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.container);
        testing::internal::CaptureStderr();
        const auto observer = enumerate(c.container, c.page);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        // An empty folder also reports one batch, with nothing in it, rather than none.
        ASSERT_EQ(observer->batches().size(), 1u);
        EXPECT_EQ(pathsOf(observer->batches()[0]), c.expected);
        EXPECT_EQ(observer->ends(), 1);
        EXPECT_FALSE(observer->error());
        // No next page: the single batch was the whole folder.
        EXPECT_EQ(observer->nextPage(), std::nullopt);
    }
    // Copies the batch, because the observer it belongs to may go at the end of this statement.
    const auto docs = enumerate("/Docs")->batches()[0];
    for (const auto &item : docs) {
        SCOPED_TRACE(item.idPath());
        EXPECT_EQ(item.isDir(), item.idPath() == "/Docs/Sub");
        // A folder's size is reported as 0; the 5 is the length of "alpha".
        EXPECT_EQ(item.size(), item.isDir() ? 0 : 5);
    }
}

TEST_F(ExtensionTest, ListingAFolderTheServerLacksEndsWithItsError)
{
    testing::internal::CaptureStderr();
    // The trailing slash is dropped before the path is used: the log line below says /Nope.
    const auto observer = enumerate("/Nope/");
    const std::string logged = testing::internal::GetCapturedStderr();
    // A failed listing gives no batch at all, so an observer cannot take the failure for an empty
    // folder.
    EXPECT_TRUE(observer->batches().empty());
    EXPECT_EQ(observer->ends(), 1);
    ASSERT_TRUE(observer->error());
    EXPECT_EQ(observer->error()->code, FPError::kNoSuchItem);
    EXPECT_EQ(observer->error()->httpStatus, 404);
    EXPECT_EQ(occurrences(logged, "enumerate /Nope failed: "), 1) << logged;
}

TEST_F(ExtensionTest, ChangesEndAtOnceWithTheAnchorGiven)
{
    // Can live on the stack because enumerateChanges() finishes before it returns.
    struct Changes final : ChangeObserver {
        void finishEnumeratingChangesUpToSyncAnchor(std::string anchor, bool more) override
        {
            ends.emplace_back(std::move(anchor), more);
        }
        std::vector<std::pair<std::string, bool>> ends;
    };
    // The anchor comes back byte for byte, even one that is not valid UTF-8, and an unfamiliar one
    // is no error.
    for (const char *anchor : { "v2", "v1", "", "\xFF anything" }) {
        SCOPED_TRACE(anchor);
        Changes observer;
        auto enumerator = m_extension->enumerator("/Docs");
        enumerator->enumerateChanges(observer, anchor);
        // Nothing waits here: the one call must already have happened, and it must say that no
        // more changes follow.
        ASSERT_EQ(observer.ends.size(), 1u);
        EXPECT_EQ(observer.ends[0], std::make_pair(std::string(anchor), false));
        // The current anchor stays "v2" whatever was passed in, so no change is ever announced
        // through it.
        EXPECT_EQ(enumerator->currentSyncAnchor(), "v2");
    }
}

TEST_F(ExtensionTest, LookupsAnswerFromTheServer)
{
    const struct {
        const char *identifier;
        std::optional<std::string> path;
        bool isDir;
        std::int64_t size;
        std::optional<int> code;
        long status;
    } cases[] = {
        { "/Docs/a.txt", "/Docs/a.txt", false, 5, std::nullopt, 0 },
        { "/Docs/Sub/", "/Docs/Sub", true, 0, std::nullopt, 0 },
        { kRoot, "/", true, 0, std::nullopt, 0 },
        // The client reports the server's 404 as "no such item".
        { "/Docs/nope.txt", std::nullopt, false, 0, FPError::kNoSuchItem, 404 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.identifier);
        const auto found = lookup(c.identifier);
        // Fatal, so that the branches below dereference an item or an error that is really there.
        ASSERT_EQ(found.item.has_value(), c.path.has_value());
        if (c.path) {
            EXPECT_EQ(found.item->idPath(), *c.path);
            EXPECT_EQ(found.item->isDir(), c.isDir);
            EXPECT_EQ(found.item->size(), c.size);
            EXPECT_FALSE(found.error);
        } else {
            ASSERT_TRUE(found.error);
            EXPECT_EQ(found.error->code, *c.code);
            EXPECT_EQ(found.error->httpStatus, c.status);
        }
    }
    // The root is answered without a request: it is still found when the server's certificate does
    // not match, or when there is no configuration. Its tag and version are therefore fixed texts
    // and not the server's.
    const auto root = lookup(kRoot);
    EXPECT_EQ(root.item->etag(), "root");
    EXPECT_EQ(root.item->itemVersion(), "root|0|0");
}

TEST_F(ExtensionTest, DownloadsGoToDistinctPrivateFiles)
{
    using Fetched = Recorder<std::optional<std::string>, std::optional<FPItem>, std::optional<FPError>>;
    Fetched first, second;
    // The same file under two spellings, with the second download started before the first is
    // awaited: they must not share a local file.
    const auto p1 = m_extension->fetchContents("/Docs/a.txt", counted(first.handler()));
    const auto p2 = m_extension->fetchContents("/Docs/a.txt/", counted(second.handler()));
    ASSERT_TRUE(first.waitForCall() && second.waitForCall());
    const auto &[file1, item1, error1] = first.first();
    const auto &[file2, item2, error2] = second.first();
    ASSERT_TRUE(file1 && file2) << (error1 ? error1->description : "") << (error2 ? error2->description : "");
    EXPECT_NE(*file1, *file2);
    EXPECT_EQ(readFile(*file1), "alpha");
    // Exactly in the private temporary folder, not in a folder below it.
    EXPECT_EQ(fs::path(*file1).parent_path(), m_domain.temporaryFolder());
    EXPECT_EQ(item1->idPath(), "/Docs/a.txt");
    EXPECT_FALSE(item1->isDir());
    EXPECT_EQ(item1->size(), 5);
    EXPECT_NE(item1->etag(), "downloaded");
    EXPECT_EQ(p1->totalUnitCount, 100);
    // Read straight after the completion, so the progress must be full before the completion is
    // called.
    EXPECT_EQ(p1->completedUnitCount, 100);
    // A downloaded file belongs to the caller, who removes it. Doing so here lets the check at the
    // end show that the failed download left nothing behind.
    fs::remove(*file1);
    fs::remove(*file2);

    Fetched failed;
    testing::internal::CaptureStderr();
    const auto p3 = m_extension->fetchContents("/Docs/none.txt", counted(failed.handler()));
    ASSERT_TRUE(failed.waitForCall());
    const std::string logged = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(std::get<0>(failed.first()));
    EXPECT_EQ(std::get<2>(failed.first())->code, FPError::kNoSuchItem);
    // A failed download leaves the progress at 0 instead of marking it finished.
    EXPECT_EQ(p3->completedUnitCount, 0);
    EXPECT_EQ(occurrences(logged, "fetch /Docs/none.txt failed: "), 1) << logged;
    EXPECT_TRUE(fs::is_empty(m_domain.temporaryFolder()));
}

TEST_F(ExtensionTest, CreatesReachTheServer)
{
    // The last name holds blanks, a hash, a percent sign and non-ASCII letters, which must be
    // escaped in the URL and still arrive unchanged on the server's disk.
    const struct {
        const char *parent;
        const char *name;
        std::optional<std::string> type;
        std::optional<std::string> body; // uploaded from a file of its own
        fs::path expected;
        bool isDir;
    } cases[] = {
        { kRoot, "a.txt", std::nullopt, std::nullopt, "a.txt", false },
        { "/Home/Work", "Docs", MimeTypes::kFolder, std::nullopt, "Home/Work/Docs", true },
        { "/Home/Work/", "body.txt", "text/plain", "xyz", "Home/Work/body.txt", false },
        // A folder's contents are ignored: MKCOL only.
        { kRoot, "Folder With Body", MimeTypes::kFolder, "ignored", "Folder With Body", true },
        // A package or link type is not the folder type: a file.
        { "/Docs", "App.app", "com.apple.package", std::nullopt, "Docs/App.app", false },
        { "/Home/Work", ".dotfile", std::nullopt, "dot", "Home/Work/.dotfile", false },
        { "/Docs", "blanks # 100% caf\xC3\xA9 \xE6\x97\xA5.txt", std::nullopt, "odd", "Docs/blanks # 100% caf\xC3\xA9 \xE6\x97\xA5.txt", false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Without a body no source is passed, and the extension uploads an empty file that it
        // makes itself.
        const auto result = create({ "", c.parent, c.name, c.type }, c.body ? std::optional(source(*c.body)) : std::nullopt);
        ASSERT_FALSE(result.error) << result.error->description;
        ASSERT_TRUE(result.item);
        EXPECT_EQ(result.item->isDir(), c.isDir);
        EXPECT_EQ(result.item->idPath(), "/" + c.expected.string());
        EXPECT_EQ(result.remainingFields, 0u);
        EXPECT_FALSE(result.shouldFetchContent);
        // Looks at the server's disk rather than asking the extension again, so a wrong reply
        // cannot confirm itself.
        const fs::path onServer = m_domain.served() / c.expected;
        EXPECT_EQ(fs::is_directory(onServer), c.isDir);
        if (!c.isDir) {
            // For a create without contents this expects an existing file of length zero.
            EXPECT_EQ(readFile(onServer), c.body.value_or(""));
        }
    }
    // The empty file made for a create without contents went with its upload.
    EXPECT_TRUE(!fs::exists(m_domain.temporaryFolder()) || fs::is_empty(m_domain.temporaryFolder()));
}

TEST_F(ExtensionTest, RefusedCreatesCompleteBeforeReturningAndSendNothing)
{
    // One digest of the whole tree, compared after all cases, shows that none of them changed it.
    const std::string before = treeDigest(m_domain.served());
    // A dot name is refused directly in /Home, yet Home/Work/.dotfile is accepted in the test
    // above: the rule concerns Home's direct members and what lies below them. /Home/Caches does
    // not exist here, so the path alone decides.
    const struct {
        const char *parent;
        const char *name;
    } cases[] = {
        { kRoot, "" },
        { kRoot, "." },
        { "/Docs", ".." },
        { "/Docs", "a/b" },
        { "/Docs", "/" },
        { "/Home/Offloaded", "x.txt" },
        { "/Home", ".secret" },
        { "/Home/Caches/deep", "y" },
        { "/Home/.hidden", "z" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.parent) + " + " + c.name);
        // Once as a file and once as a folder: the refusal must not depend on the type.
        for (const std::optional<std::string> &type : { std::optional<std::string>(), std::optional<std::string>(MimeTypes::kFolder) }) {
            const auto result = create({ "", c.parent, c.name, type }, std::nullopt, true);
            EXPECT_TRUE(isPermDenied(result.error));
            EXPECT_FALSE(result.item);
        }
    }
    EXPECT_EQ(treeDigest(m_domain.served()), before);
}

TEST_F(ExtensionTest, ModifiesMoveFirstThenUpload)
{
    // The steps of this test build on each other: the same file goes from a.txt to b.txt, then to
    // Home/Work/c.txt and last to C.txt.
    const auto renamed = modify({ "/Docs/a.txt", "/Docs", "b.txt", "text/plain" }, ItemField::Filename);
    ASSERT_FALSE(renamed.error) << renamed.error->description;
    EXPECT_EQ(renamed.item->idPath(), "/Docs/b.txt");
    // The old name is gone and the folder beside it is untouched.
    EXPECT_EQ(namesIn(m_domain.served() / "Docs"), (std::set<std::string> { "b.txt", "Sub" }));

    // Moved into another folder with new contents: the PUT goes to the new path.
    const auto moved = modify({ "/Docs/b.txt", "/Home/Work", "c.txt", std::nullopt },
        ItemField::ParentItemIdentifier | ItemField::Filename | ItemField::Contents, source("charlie"));
    ASSERT_FALSE(moved.error) << moved.error->description;
    EXPECT_EQ(moved.item->idPath(), "/Home/Work/c.txt");
    // The 7 bytes of "charlie", so the returned item describes the file after the upload and not
    // the one that was moved.
    EXPECT_EQ(moved.item->size(), 7);
    EXPECT_EQ(readFile(m_domain.served() / "Home" / "Work" / "c.txt"), "charlie");
    EXPECT_FALSE(fs::exists(m_domain.served() / "Docs" / "b.txt"));

    // Only the case changes: a move all the same.
    const auto cased = modify({ "/Home/Work/c.txt", "/Home/Work", "C.txt", std::nullopt }, ItemField::Filename);
    ASSERT_FALSE(cased.error);
    // The set has one name, so the old spelling did not stay behind as a second file.
    EXPECT_EQ(namesIn(m_domain.served() / "Home" / "Work"), (std::set<std::string> { "C.txt" }));

    // The same name written decomposed is the same path: nothing moves.
    writeFile(m_domain.served() / "Docs" / "caf\xC3\xA9.txt", "nfc");
    // The name is sent as e followed by a combining accent (CC 81), while the item's path has the
    // single letter (C3 A9). Compared as bytes they differ, so the paths must be normalized before
    // the extension decides whether to move.
    const auto same = modify({ "/Docs/caf\xC3\xA9.txt", "/Docs", "cafe\xCC\x81.txt", std::nullopt }, ItemField::Filename);
    ASSERT_FALSE(same.error);
    EXPECT_EQ(same.item->idPath(), "/Docs/caf\xC3\xA9.txt");
    EXPECT_EQ(namesIn(m_domain.served() / "Docs"), (std::set<std::string> { "caf\xC3\xA9.txt", "Sub" }));

    // Metadata only, or a folder's contents: nothing is written, and nothing remains to apply.
    const std::string before = treeDigest(m_domain.served());
    // These fields have no counterpart on the server, yet they are reported as applied:
    // remainingFields is 0 and the item is returned as it stands.
    const auto dated = modify({ "/top.txt", kRoot, "top.txt", std::nullopt },
        ItemField::ContentModificationDate | ItemField::TagData | ItemField::ExtendedAttributes);
    ASSERT_FALSE(dated.error);
    EXPECT_EQ(dated.remainingFields, 0u);
    EXPECT_EQ(dated.item->size(), 3);
    // A folder has no contents to upload, so the source file is ignored and the call still
    // succeeds.
    const auto folderBody
        = modify({ "/Docs/Sub", "/Docs", "Sub", MimeTypes::kFolder }, ItemField::Contents, source("not a folder"));
    ASSERT_FALSE(folderBody.error);
    EXPECT_TRUE(folderBody.item->isDir());
    EXPECT_EQ(treeDigest(m_domain.served()), before);
}

TEST_F(ExtensionTest, RenamesOntoATakenName)
{
    // Another file already has the wanted name. The two contents differ, so the checks can tell
    // which of them survived.
    writeFile(m_domain.served() / "Docs" / "other.txt", "other");
    // Without ReplaceExisting the move fails with "file exists", and both files keep their
    // contents.
    const auto refused = modify({ "/Docs/a.txt", "/Docs", "other.txt", std::nullopt }, ItemField::Filename);
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.error->domain, FPError::Domain::Cocoa);
    EXPECT_EQ(refused.error->code, FPError::kFileExists);
    EXPECT_EQ(readFile(m_domain.served() / "Docs" / "a.txt"), "alpha");
    EXPECT_EQ(readFile(m_domain.served() / "Docs" / "other.txt"), "other");

    // The same request with the option replaces the target: other.txt now holds "alpha" and a.txt
    // is gone.
    const auto replaced = modify(
        { "/Docs/a.txt", "/Docs", "other.txt", std::nullopt }, ItemField::Filename, {}, ModifyOption::ReplaceExisting);
    ASSERT_FALSE(replaced.error) << replaced.error->description;
    EXPECT_EQ(readFile(m_domain.served() / "Docs" / "other.txt"), "alpha");
    EXPECT_FALSE(fs::exists(m_domain.served() / "Docs" / "a.txt"));
}

TEST_F(ExtensionTest, ProtectedAndTopLevelItemsStay)
{
    const std::string before = treeDigest(m_domain.served());
    // refusedAtOnce separates what the paths and the given type settle from what the server must
    // be asked. /Docs is refused at once because its type says folder; /Home without a type only
    // after the server has told.
    const struct {
        const char *name;
        ItemTemplate item;
        unsigned options;
        bool refusedAtOnce;
    } cases[] = {
        { "into a protected folder", { "/Docs/a.txt", "/Home/Offloaded", "a.txt", std::nullopt }, 0, true },
        { "out of a protected folder", { "/Home/Offloaded/keep.txt", "/Docs", "keep.txt", std::nullopt }, 0, true },
        { "a protected folder renamed", { "/Home/Offloaded", "/Home", "Gone", MimeTypes::kFolder }, 0, true },
        { "a dot folder of Home", { "/Home/.hidden", "/Home", "visible", MimeTypes::kFolder }, 0, true },
        { "an invalid name", { "/Docs/a.txt", "/Docs", "..", std::nullopt }, 0, true },
        { "the root", { kRoot, kRoot, "Root", MimeTypes::kFolder }, 0, true },
        { "a top-level folder", { "/Docs", kRoot, "Renamed", MimeTypes::kFolder }, 0, true },
        // Without a type, the server tells that it is a folder.
        { "a top-level folder, untyped", { "/Home", kRoot, "Renamed", std::nullopt }, 0, false },
        { "replacing a top-level folder", { "/Docs/Sub", kRoot, "Empty", MimeTypes::kFolder }, ModifyOption::ReplaceExisting,
            false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Both fields are flagged in each case, so a parent that stays the same is passed as
        // changed too and must not alter the outcome.
        const auto result = modify(c.item, ItemField::Filename | ItemField::ParentItemIdentifier, {}, c.options, c.refusedAtOnce);
        EXPECT_TRUE(isPermDenied(result.error));
        EXPECT_FALSE(result.item);
    }
    // Even the refusals that had to ask the server first changed nothing there.
    EXPECT_EQ(treeDigest(m_domain.served()), before);

    // A top-level file is an ordinary item.
    const auto file = modify({ "/top.txt", kRoot, "top2.txt", std::nullopt }, ItemField::Filename);
    EXPECT_FALSE(file.error);
    EXPECT_TRUE(fs::exists(m_domain.served() / "top2.txt"));
}

TEST_F(ExtensionTest, Deletes)
{
    // Home's digest must be the same at the end: each delete aimed at Home or at something in it
    // is refused.
    const std::string home = treeDigest(m_domain.served() / "Home");
    // A delete carries no type, so for /Home and /Docs the server must first tell that they are
    // folders. Protected paths and the root are refused from the identifier alone.
    const struct {
        const char *identifier;
        bool refused; // with permDenied
        bool atOnce;
        fs::path gone; // empty: the served tree keeps it
    } cases[] = {
        { "/Home/Offloaded", true, true, {} },
        { "/Home/Offloaded/keep.txt", true, true, {} },
        { "/Home/.hidden", true, true, {} },
        { kRoot, true, true, {} },
        { "/", true, true, {} },
        { "/Home", true, false, {} },
        { "/Docs/", true, false, {} },
        { "/Docs/a.txt", false, false, "Docs/a.txt" },
        // Below the top level a folder goes with what it holds.
        { "/Docs/Sub", false, false, "Docs/Sub" },
        { "/top.txt", false, false, "top.txt" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.identifier);
        // For a refusal that needs the server, the helper is not told to expect an early
        // completion.
        const auto error = remove(c.identifier, c.refused && c.atOnce);
        EXPECT_EQ(isPermDenied(error), c.refused);
        if (!c.refused) {
            // The message is evaluated only when the check fails, so the error is dereferenced
            // only when there is one.
            EXPECT_FALSE(error) << error->description;
        }
        if (!c.gone.empty()) {
            EXPECT_FALSE(fs::exists(m_domain.served() / c.gone));
        }
    }
    EXPECT_TRUE(fs::is_directory(m_domain.served() / "Docs"));
    EXPECT_EQ(treeDigest(m_domain.served() / "Home"), home);

    testing::internal::CaptureStderr();
    // An item the server lacks is an error here and not a silent success, and it is logged once
    // with its path.
    const auto missing = remove("/Docs/none");
    const std::string logged = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->code, FPError::kNoSuchItem);
    EXPECT_EQ(occurrences(logged, "deleteItem /Docs/none failed: "), 1) << logged;
}

TEST_F(ExtensionTest, WithAnotherCertificateEveryRequestFails)
{
    const TestCertificate other = TestCertificate::make(m_domain.home().root(), "other");
    // The server keeps its own certificate; only the configured pin changes. The extension loads
    // its configuration when it is made, so a new one is needed after the file has been rewritten.
    auto config = m_domain.config();
    config.certPEM = other.pem;
    m_domain.writeConfig(config);
    m_extension = std::make_unique<FileProviderExtension>("VelmoraDrive");
    const auto found = lookup("/Docs/a.txt");
    ASSERT_TRUE(found.error);
    // The connection itself fails, so this is a transport error and not an HTTP status.
    EXPECT_EQ(found.error->domain, FPError::Domain::Transport);
    EXPECT_TRUE(lookup(kRoot).item);
    // The failed listing writes a log line; it is captured to keep it out of the test's output.
    testing::internal::CaptureStderr();
    const auto observer = enumerate(kRoot);
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(observer->error());
    EXPECT_EQ(observer->error()->domain, FPError::Domain::Transport);
}

// Without a configuration: the one line at creation, the root, and "not authenticated" for all
// else, at once.
TEST(ExtensionWithoutConfiguration, AnswersNotAuthenticatedAtOnce)
{
    // A home of its own with nothing in it, so no configuration can be found. It must exist before
    // the extension is made.
    TestHome home;
    testing::internal::CaptureStderr();
    auto extension = std::make_unique<FileProviderExtension>("VelmoraDrive");
    EXPECT_EQ(occurrences(testing::internal::GetCapturedStderr(), FPRuzoda::kNoConfigLine), 1);
    EXPECT_FALSE(extension->hasClient());

    // Captured until the end of the test: the calls below must not log, since the reason was
    // already given at creation.
    testing::internal::CaptureStderr();
    Recorder<std::optional<FPItem>, std::optional<FPError>> root, other;
    extension->item(kRoot, root.handler());
    extension->item("/Docs", other.handler());
    // No recorder in this test is waited for. Each count is read straight after the call, so the
    // handlers must have run inside it.
    ASSERT_EQ(root.calls(), 1);
    ASSERT_EQ(other.calls(), 1);
    EXPECT_EQ(std::get<0>(root.first())->etag(), "root");
    EXPECT_EQ(std::get<1>(other.first())->code, FPError::kNotAuthenticated);

    Recorder<std::optional<std::string>, std::optional<FPItem>, std::optional<FPError>> fetched;
    extension->fetchContents("/Docs/a.txt", fetched.handler());
    ASSERT_EQ(fetched.calls(), 1);
    EXPECT_EQ(std::get<2>(fetched.first())->code, FPError::kNotAuthenticated);

    auto observer = std::make_shared<RecordingObserver>();
    extension->enumerator(kRoot)->enumerateItems(observer);
    ASSERT_EQ(observer->ends(), 1);
    EXPECT_EQ(observer->error()->code, FPError::kNotAuthenticated);

    Recorder<WriteResult> created, modified;
    extension->createItem({ "", kRoot, "a.txt", std::nullopt }, std::nullopt, created.handler());
    const ItemTemplate item { "/Docs/a.txt", "/Docs", "b.txt", std::nullopt };
    extension->modifyItem(item, ItemField::Filename, std::nullopt, 0, modified.handler());
    ASSERT_EQ(created.calls(), 1);
    ASSERT_EQ(modified.calls(), 1);
    EXPECT_EQ(std::get<0>(created.first()).error->code, FPError::kNotAuthenticated);
    EXPECT_FALSE(std::get<0>(created.first()).item);
    EXPECT_EQ(std::get<0>(modified.first()).error->code, FPError::kNotAuthenticated);
    // The failed change hands the template back with the name that was asked for, so the caller
    // still has what was not applied.
    ASSERT_TRUE(std::get<0>(modified.first()).templateItem);
    EXPECT_EQ(std::get<0>(modified.first()).templateItem->filename, "b.txt");

    Recorder<std::optional<FPError>> deleted;
    extension->deleteItem("/Docs/a.txt", deleted.handler());
    ASSERT_EQ(deleted.calls(), 1);
    EXPECT_EQ(std::get<0>(deleted.first())->code, FPError::kNotAuthenticated);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(ExtensionPaths, ChildPathsAndNames)
{
    // The root identifier becomes "/", and trailing slashes are dropped before the name is added:
    // "/Home/Docs//" and "x y" give "/Home/Docs/x y".
    const struct {
        const char *parent;
        const char *name;
        const char *expected;
    } children[] = {
        { kRoot, "a.txt", "/a.txt" },
        { "/", "a.txt", "/a.txt" },
        { "/Home/Docs", "x", "/Home/Docs/x" },
        { "/Home/Docs/", "x", "/Home/Docs/x" },
        { "/Home/Docs//", "x y", "/Home/Docs/x y" },
    };
    for (const auto &c : children)
        EXPECT_EQ(FileProviderExtension::childPath(c.parent, c.name), c.expected) << c.parent << " " << c.name;

    // Just the missing name, the two dot names and names with a slash are invalid. Three dots, a
    // backslash, a colon and outer blanks are ordinary characters of a name.
    const struct {
        const char *name;
        bool valid;
    } names[] = {
        { "", false }, { ".", false }, { "..", false }, { "/", false }, { "a/b", false }, { "a/", false },
        { ".hidden", true }, { "...", true }, { "a:b\\c", true }, { " blank ", true }, { "caf\xC3\xA9", true },
    };
    for (const auto &c : names)
        EXPECT_EQ(FileProviderExtension::validName(c.name), c.valid) << c.name;
}

TEST(ExtensionPaths, EmptyTemporaryFilesAreNewAndPrivate)
{
    // Points the temporary folder at a home of the test's own; the function is static and needs no
    // extension.
    TestHome home;
    const auto first = FileProviderExtension::emptyTempFile();
    const auto second = FileProviderExtension::emptyTempFile();
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    for (const auto &file : { *first, *second }) {
        EXPECT_EQ(fs::path(file).parent_path(), home.temporaryFolder());
        EXPECT_EQ(fs::path(file).filename().string().size(), 36u);
        EXPECT_EQ(fs::file_size(file), 0u);
        // An exact comparison: a single permission bit for the group or for others would fail it.
        EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    }
}

} // namespace
