/*
 * Checks how the share state travels between memory and its JSON file: encode and save on the way
 * out, load and decode on the way back. The text has one exact form, so the tests compare whole
 * strings and whole files. Decoding forgives absent, null and extra keys but refuses values of the
 * wrong type. On disk, the tests look at the file mode, at what is left in the folder, and at what
 * happens when the file is damaged, missing or not a regular file. The tests that touch the disk
 * work in a temporary folder of their own fixture.
 */
#include "ruzoda-core/ShareStore.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "ReplyLines.h"
#include "TempDir.h"

using namespace ruzoda;

namespace
{

using replylines::readFile;

// The stream closes on return, so the text is on disk before the store reads it.
void writeFile(const std::filesystem::path &p, const std::string &text)
{
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
}

class ShareStoreTest : public testing::Test
{
protected:
    TempDir m_tmp { "ravelind-shares" };
    // Members are initialised in the order they are declared, so this must stay below m_tmp, whose
    // path it takes.
    std::filesystem::path m_dir { m_tmp.path() };
};

TEST_F(ShareStoreTest, EncodesCompactInKeyOrderWithoutLineEnd)
{
    ShareState s;
    s.code = "ABCD-EFGH-JKMN";
    s.pairingOpen = true;
    s.peerShares["12D3KooWb"] = { { "Docs", "/Users/a/Docs", true }, { "<Pics>", "/p & q", false } };
    s.peerShares["12D3KooWa"] = {};
    EXPECT_EQ(ShareStore::encode(s),
        R"({"version":2,"code":"ABCD-EFGH-JKMN","pairingOpen":true,"peerShares":{"12D3KooWa":[],)"
        R"("12D3KooWb":[{"name":"Docs","path":"/Users/a/Docs","rw":true},{"name":"\u003cPics\u003e","path":"/p \u0026 q","rw":false}]}})");
    // A closed pairing is expressed by leaving the key out, while the code is written even when
    // empty.
    EXPECT_EQ(ShareStore::encode(ShareState {}), R"({"version":2,"code":"","peerShares":{}})");
}

TEST_F(ShareStoreTest, SavedFileIsOwnerOnlyAndRoundTrips)
{
    const ShareStore store(m_dir.string());
    ShareState s;
    s.code = "C";
    s.pairingOpen = true;
    s.peerShares["P"] = { { "n", "/x", true } };
    store.save(s);
    struct stat st {
    };
    ASSERT_EQ(::stat(store.path().c_str(), &st), 0);
    // The mask drops the file type bits that stat returns in the same field and leaves the
    // permissions.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(readFile(store.path()), ShareStore::encode(s));
    const auto back = store.load();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->code, "C");
    EXPECT_TRUE(back->pairingOpen);
    ASSERT_EQ(back->peerShares.at("P").size(), 1u);
    EXPECT_TRUE(back->peerShares.at("P")[0].rw);
    // Nothing but the file itself is left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_dir), std::filesystem::directory_iterator {}), 1);
}

TEST_F(ShareStoreTest, DecodeRules)
{
    struct Case {
        const char *name;
        std::string text;
        bool decodes;
    };
    // One wrong type deep inside a folder entry makes the whole text undecodable, so no partly
    // read state is returned. The version may be any whole number, hence 7 passes and 2.5 does
    // not. A null key or folder list counts as absent, but a null in place of a folder entry is
    // refused.
    const std::vector<Case> cases = {
        { "missing_peer_shares_is_empty", R"({"version":2,"code":"C","pairingOpen":true})", true },
        { "version_never_checked", R"({"version":7,"code":"C"})", true },
        { "empty_object", "{}", true },
        { "extra_keys", R"({"code":"C","x":[1]})", true },
        { "not_json", "{\"code\":", false },
        { "empty", "", false },
        { "array", "[]", false },
        { "code_number", R"({"code":5})", false },
        { "pairing_open_string", R"({"pairingOpen":"true"})", false },
        { "peer_shares_list", R"({"peerShares":[]})", false },
        { "folder_rw_number", R"({"peerShares":{"P":[{"name":"a","rw":1}]}})", false },
        { "folder_path_number", R"({"peerShares":{"P":[{"path":3}]}})", false },
        { "folder_null_entry", R"({"peerShares":{"P":[null]}})", false },
        { "folder_not_object", R"({"peerShares":{"P":["a"]}})", false },
        { "folder_null_keys_and_extras", R"({"peerShares":{"P":[{"name":null,"path":"/x","rw":null,"y":1}]}})", true },
        { "peer_folders_null", R"({"peerShares":{"P":null}})", true },
        { "version_fraction", R"({"version":2.5})", false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ShareStore::decode(c.text).has_value(), c.decodes);
    }
    const auto noShares = ShareStore::decode(R"({"version":2,"code":"C","pairingOpen":true})");
    ASSERT_TRUE(noShares);
    EXPECT_TRUE(noShares->peerShares.empty());
    const auto nullKeys =
        ShareStore::decode(R"({"peerShares":{"P":[{"name":null,"path":"/x","rw":null,"y":1}],"Q":null}})");
    ASSERT_TRUE(nullKeys);
    ASSERT_EQ(nullKeys->peerShares.at("P").size(), 1u);
    // Null keys take their defaults: an empty name and no write access. The peer "Q" stays in the
    // map with no folders, and at() would throw if it had been dropped.
    EXPECT_EQ(nullKeys->peerShares.at("P")[0].name, "");
    EXPECT_EQ(nullKeys->peerShares.at("P")[0].path, "/x");
    EXPECT_FALSE(nullKeys->peerShares.at("P")[0].rw);
    EXPECT_TRUE(nullKeys->peerShares.at("Q").empty());
}

TEST_F(ShareStoreTest, UndecodableFileReadsAbsentAndIsKeptAsideBeforeTheNextWrite)
{
    const ShareStore store(m_dir.string());
    const std::string garbage = "{\"code\":\"KEEP-ME\", oops";
    writeFile(store.path(), garbage);
    EXPECT_FALSE(store.load());
    ShareState s;
    s.code = "NEW";
    // Saving moves the unreadable text to a second file before writing, so the user's data is not
    // lost to the overwrite.
    store.save(s);
    EXPECT_EQ(readFile(store.path() + ".unreadable"), garbage);
    EXPECT_EQ(readFile(store.path()), ShareStore::encode(s));
    // A later write of a good file keeps the set-aside copy as it is.
    s.code = "NEWER";
    store.save(s);
    EXPECT_EQ(readFile(store.path() + ".unreadable"), garbage);
}

TEST_F(ShareStoreTest, MissingFileReadsAbsentAndAFailedWriteIsReported)
{
    EXPECT_FALSE(ShareStore(m_dir.string()).load());
    const ShareStore nowhere((m_dir / "no-such-folder").string());
    // Saving does not create a missing folder; it returns an error whose text names the path.
    const auto missingFolder = nowhere.save(ShareState {});
    ASSERT_FALSE(missingFolder);
    EXPECT_NE(missingFolder.error().text.find("no-such-folder"), std::string::npos) << missingFolder.error().text;
    EXPECT_FALSE(std::filesystem::exists(m_dir / "no-such-folder"));

    // A folder in the file's place is neither replaced nor read as a share state, and never waited on.
    const ShareStore store(m_dir.string());
    std::filesystem::create_directory(store.path());
    EXPECT_FALSE(store.load());
    const auto overFolder = store.save(ShareState {});
    ASSERT_FALSE(overFolder);
    EXPECT_NE(overFolder.error().text.find("shares.json"), std::string::npos) << overFolder.error().text;
    EXPECT_TRUE(std::filesystem::is_directory(store.path()));
    // This remove works on an empty folder only, so the failed save must not have left anything
    // inside it.
    std::filesystem::remove(store.path());
    ASSERT_EQ(::mkfifo(store.path().c_str(), 0600), 0);
    // Opening a FIFO for reading normally blocks until a writer appears, and there is none here,
    // so a load that waited would hang the test.
    EXPECT_FALSE(store.load());
}

} // namespace
