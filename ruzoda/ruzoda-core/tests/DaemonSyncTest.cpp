// Two real paired ravelind processes, each in a network namespace of the test joined by a veth pair,
// keeping real folders in step as the application drives them: pairs registered on both sides through
// the control channel, sweeps, conflicts, share frames and partner locks. Nothing leaves the namespaces.
#include "DaemonSyncFixture.h"

namespace
{

TEST_F(SyncBetweenDaemons, APhotoFolderThatDiffersOnEachSideEndsTheSameOnBoth)
{
    const std::int64_t t = nowUnix() - 3600;
    writeFile(m_folderA / "2024" / "beach.jpg", std::string(300'000, 'b'), t);
    writeFile(m_folderA / "2024" / "dunes.jpg", std::string(700'000, 'd'), t + 10);
    writeFile(m_folderA / "cover.jpg", "cover from A, newer", t + 1000);
    writeFile(m_folderA / "big.raw", std::string(3 * 1024 * 1024 + 17, 'r'), t + 5); // several chunks
    writeFile(m_folderA / ".DS_Store", "never travels", t);
    fs::create_directories(m_folderA / "empty" / "inside"); // empty folders never travel
    writeFile(m_folderB / "2023" / "snow.jpg", std::string(200'000, 's'), t + 20);
    writeFile(m_folderB / "cover.jpg", "cover from B, older", t);
    writeFile(m_folderB / "odd name ü #1.jpg", "unicode", t + 30);
    addBoth();

    EXPECT_EQ(sweep(*m_a), "In sync");
    // B wrote what it lacked or had older, one sync-applied each, and A logged one line for the sweep.
    EXPECT_TRUE(m_b->waitEvent([](const json &e) { return isEvent(e, "sync-applied") && e["syncApplied"]["rel"] == "big.raw"; }));
    EXPECT_EQ(relsOf(*m_b, "sync-applied", "syncApplied"),
        (std::set<std::string> { "2024/beach.jpg", "2024/dunes.jpg", "big.raw", "cover.jpg" }));
    for (const auto &e : m_b->events("sync-applied")) {
        EXPECT_EQ(e["syncApplied"]["root"], m_folderB.string());
        EXPECT_EQ(e["syncApplied"]["mtimeUnix"], mtimeOf(m_folderB / e["syncApplied"].value("rel", "")));
    }
    EXPECT_EQ(logLines(*m_a, "collabsync: sweep p done").size(), 1u);
    EXPECT_EQ(logLines(*m_a, "collabsync: sweep p done (pushed=4 failed=0 remote=3)").size(), 1u);
    EXPECT_EQ(readFile(m_folderB / "cover.jpg"), "cover from A, newer");
    EXPECT_FALSE(fs::exists(m_folderB / ".DS_Store"));
    EXPECT_FALSE(fs::exists(m_folderB / "empty"));

    m_b->clearEvents();
    EXPECT_EQ(sweep(*m_b), "In sync");
    EXPECT_TRUE(m_a->waitEvent([](const json &e) { return isEvent(e, "sync-applied") && e["syncApplied"]["rel"] == "odd name ü #1.jpg"; }));
    EXPECT_EQ(relsOf(*m_a, "sync-applied", "syncApplied"), (std::set<std::string> { "2023/snow.jpg", "odd name ü #1.jpg" }));
    EXPECT_EQ(logLines(*m_b, "collabsync: sweep p done (pushed=2 failed=0 remote=").size(), 1u);

    fs::remove_all(m_folderA / "empty");
    fs::remove(m_folderA / ".DS_Store");
    const std::string digestA = treeDigest(m_folderA);
    EXPECT_EQ(digestA.size(), 65u) << digestA;
    EXPECT_EQ(digestA, treeDigest(m_folderB));
    EXPECT_TRUE(m_a->events("sync-conflict").empty());
    EXPECT_TRUE(m_b->events("sync-conflict").empty());

    // Nothing changed: a sweep pushes nothing and says so.
    EXPECT_EQ(sweep(*m_a), "In sync");
    EXPECT_EQ(logLines(*m_a, "collabsync: sweep p done (pushed=0 failed=0 remote=6)").size(), 1u);

    // Photos added later on either side appear on the other after the next sweep.
    writeFile(m_folderB / "2025" / "new-on-b.jpg", "fresh from B", nowUnix());
    writeFile(m_folderA / "new-on-a.jpg", "fresh from A", nowUnix());
    EXPECT_EQ(sweep(*m_b), "In sync");
    EXPECT_EQ(sweep(*m_a), "In sync");
    EXPECT_EQ(readFile(m_folderA / "2025" / "new-on-b.jpg"), "fresh from B");
    EXPECT_EQ(readFile(m_folderB / "new-on-a.jpg"), "fresh from A");
    EXPECT_EQ(treeDigest(m_folderA), treeDigest(m_folderB));
}

// Files of every size in one sweep, more of them than the receiver's disk work and the sender's read-ahead
// hold at once: each lands once, whole, under its name and time, before the other side lists its folder
// for the check, and both sides then agree on all of them.
TEST_F(SyncBetweenDaemons, ASweepOfManyFilesLandsEachOneWholeBeforeTheCheckThatCountsIt)
{
    const std::int64_t t = nowUnix() - 3600;
    const std::vector<std::size_t> sizes = { 0, 1, 4096, 262'143, 262'144, 262'145, 700'000, 1'100'000 };
    constexpr int kFiles = 160;
    for (int i = 0; i < kFiles; ++i) {
        const std::size_t size = sizes[static_cast<std::size_t>(i) % sizes.size()];
        std::string content(size, '\0');
        for (std::size_t at = 0; at < size; ++at)
            content[at] = static_cast<char>((at * 7 + static_cast<std::size_t>(i)) & 0xff);
        writeFile(m_folderA / ("d" + std::to_string(i % 7)) / ("f" + std::to_string(i) + ".bin"), content, t + i);
    }
    // Small files last, as many as the receiver lets wait: their disk work is still going on when the
    // sender asks for the listing.
    constexpr int kSmall = 1500;
    for (int i = 0; i < kSmall; ++i)
        writeFile(m_folderA / "zz" / ("s" + std::to_string(i)), std::to_string(i), t);
    constexpr int kAll = kFiles + kSmall;
    addBoth();
    EXPECT_EQ(sweep(*m_a), "In sync");
    EXPECT_EQ(logLines(*m_a, "collabsync: sweep p done (pushed=" + std::to_string(kAll) + " failed=0 remote=0)").size(), 1u);
    EXPECT_EQ(treeDigest(m_folderA), treeDigest(m_folderB));
    for (const auto &f : filesBeneath(m_folderB))
        EXPECT_EQ(f.find(".sync-"), std::string::npos) << f;
    for (int i = 0; i < kFiles; i += 17) {
        const fs::path rel = fs::path("d" + std::to_string(i % 7)) / ("f" + std::to_string(i) + ".bin");
        EXPECT_EQ(mtimeOf(m_folderB / rel), t + i) << rel;
    }
    drain(*m_b);
    EXPECT_EQ(m_b->events("sync-applied").size(), static_cast<std::size_t>(kAll));
    EXPECT_EQ(relsOf(*m_b, "sync-applied", "syncApplied").size(), static_cast<std::size_t>(kAll));

    // Agreed on both sides: neither has anything left to send.
    EXPECT_EQ(sweep(*m_b), "In sync");
    EXPECT_EQ(logLines(*m_b, "collabsync: sweep p done (pushed=0 failed=0 remote=" + std::to_string(kAll) + ")").size(), 1u);
    EXPECT_EQ(sweep(*m_a), "In sync");
    EXPECT_EQ(logLines(*m_a, "collabsync: sweep p done (pushed=0 failed=0 remote=" + std::to_string(kAll) + ")").size(), 1u);
}

TEST_F(SyncBetweenDaemons, APairRegisteredOnOneSideOnlyIsRefusedAndStaysSyncing)
{
    writeFile(m_folderA / "a.txt", "a", nowUnix() - 10);
    addPair(*m_a, *m_b, "p", m_folderA, m_folderB, "both");
    m_a->clearEvents();
    ASSERT_EQ(m_a->ask({ { "cmd", "sync-reconcile" }, { "pairId", "p" } }).value("ok", false), true);
    EXPECT_TRUE(waitLog(*m_b,
        "collabsync: refused manifest for unregistered root \"" + m_folderB.string() + "\" from "
            + ruzoda::shortPeerText(m_a->id())));
    EXPECT_TRUE(waitLog(*m_a, "collabsync: reconcile \"p\" failed: "));
    m_a->ask({ { "cmd", "status" } });
    const auto states = m_a->events("sync-status");
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0]["syncStatus"]["state"], "Syncing…");
    EXPECT_FALSE(fs::exists(m_folderB / "a.txt"));
}

TEST_F(SyncBetweenDaemons, ClocksADayApartPushOnlyWhatDiffersInSize)
{
    restart(*m_b, { { "RUZODA_TEST_WALL_CLOCK_OFFSET", "90000" } });
    const std::int64_t t = nowUnix() - 600;
    writeFile(m_folderA / "same-size.txt", "AAAA", t + 400); // newer here, same size there: not pushed
    writeFile(m_folderB / "same-size.txt", "BBBB", t);
    writeFile(m_folderA / "other-size.txt", "AAAAAAAA", t + 400);
    writeFile(m_folderB / "other-size.txt", "BB", t);
    addBoth();
    EXPECT_EQ(sweep(*m_a), "In sync");
    EXPECT_EQ(issues(*m_a), std::vector<std::string> { std::string(kClockIssue) + "|" });
    EXPECT_EQ(readFile(m_folderB / "same-size.txt"), "BBBB");
    EXPECT_EQ(readFile(m_folderB / "other-size.txt"), "AAAAAAAA");
    EXPECT_EQ(relsOf(*m_b, "sync-applied", "syncApplied"), std::set<std::string> { "other-size.txt" });
}

TEST_F(SyncBetweenDaemons, DeclinedPushesLeaveTheStreamUsableAndAreNotCountedAsSynced)
{
    const std::int64_t t = nowUnix() - 600;
    // Same time, other size: the sweep pushes it, the other side declines (its copy is not older).
    writeFile(m_folderA / "a-declined.txt", "longer content from A", t);
    writeFile(m_folderB / "a-declined.txt", "B's own", t);
    writeFile(m_folderA / "z-new.txt", "after the declined one", t);
    // A folder where A has a file: discarded and logged.
    writeFile(m_folderA / "m-folder.txt", "a file here", t);
    fs::create_directories(m_folderB / "m-folder.txt");
    addBoth();
    EXPECT_EQ(sweep(*m_a), "Needs attention");
    EXPECT_EQ(readFile(m_folderB / "a-declined.txt"), "B's own");
    EXPECT_EQ(readFile(m_folderB / "z-new.txt"), "after the declined one");
    EXPECT_TRUE(fs::is_directory(m_folderB / "m-folder.txt"));
    EXPECT_EQ(relsOf(*m_b, "sync-applied", "syncApplied"), std::set<std::string> { "z-new.txt" });
    EXPECT_EQ(issues(*m_a),
        std::vector<std::string> { "Couldn't sync 2 file(s) this time; will try again when something changes.|" });
    EXPECT_EQ(logLines(*m_a, "collabsync: sweep p done (pushed=1 failed=2 remote=1)").size(), 1u);
    EXPECT_TRUE(waitLog(*m_b, "collabsync: receive \"m-folder.txt\" failed: discarded: a folder stands at m-folder.txt"));
    // No temporary file is left behind.
    for (const auto &f : filesBeneath(m_folderB))
        EXPECT_EQ(f.find(".sync-"), std::string::npos) << f;
}

TEST_F(SyncBetweenDaemons, AMirrorHearsOfDeletionsAndATwoWayPairDoesNot)
{
    const std::int64_t t = nowUnix() - 600;
    writeFile(m_folderA / "kept.txt", "k", t);
    writeFile(m_folderB / "kept.txt", "k", t);
    writeFile(m_folderB / "gone-on-a.txt", "only on the mirror", t);
    writeFile(m_folderB / "sub" / "gone-too.txt", "also", t);
    addBoth("push", "pull", true);
    EXPECT_EQ(sweep(*m_a), "In sync");
    EXPECT_TRUE(m_b->waitEvent([](const json &e) { return isEvent(e, "sync-delete") && e["syncDelete"]["rel"] == "sub/gone-too.txt"; }));
    EXPECT_TRUE(m_b->waitEvent([](const json &e) { return isEvent(e, "sync-delete") && e["syncDelete"]["rel"] == "gone-on-a.txt"; }));
    m_b->ask({ { "cmd", "status" } });
    EXPECT_EQ(relsOf(*m_b, "sync-delete", "syncDelete"), (std::set<std::string> { "gone-on-a.txt", "sub/gone-too.txt" }));
    for (const auto &e : m_b->events("sync-delete"))
        EXPECT_EQ(e["syncDelete"]["root"], m_folderB.string());
    // The daemon only reports: the application deletes.
    EXPECT_TRUE(fs::exists(m_folderB / "gone-on-a.txt"));

    // An emptied folder on the pushing side sends no deletion at all.
    fs::remove(m_folderA / "kept.txt");
    m_b->clearEvents();
    EXPECT_EQ(sweep(*m_a), "In sync");
    m_b->ask({ { "cmd", "status" } });
    EXPECT_TRUE(m_b->events("sync-delete").empty());

    // The same frames towards a two-way pair are ignored.
    writeFile(m_folderA / "kept.txt", "k", t);
    addPair(*m_b, *m_a, "p", m_folderB, m_folderA, "both", true);
    m_b->clearEvents();
    EXPECT_EQ(sweep(*m_a), "In sync");
    m_b->ask({ { "cmd", "status" } });
    EXPECT_TRUE(m_b->events("sync-delete").empty());
}

// Each side has a real drive, mounted before the daemons start (a daemon's mount namespace sees the
// mounts it started with and their removal).
class SyncOnDrives : public SyncBetweenDaemons
{
protected:
    void SetUp() override
    {
        VELMORA_REQUIRE_DRIVE(driveA);
        VELMORA_REQUIRE_DRIVE(driveB);
        SyncBetweenDaemons::SetUp();
    }
    // Pulls the drive: gone for the test and inside the daemon's own mount namespace, where the
    // unmount does not arrive by itself.
    bool pull(DriveFixture &drive, const NamespacedDevice &device)
    {
        if (!drive.unplug())
            return false;
        const std::string path = drive.path().toStdString();
        return std::system(("nsenter -t " + std::to_string(device.pid()) + " -m umount -l '" + path + "'").c_str()) == 0;
    }
    DriveFixture driveA;
    DriveFixture driveB;
};

TEST_F(SyncOnDrives, PulledDrivesNeitherWipeTheMirrorNorFillTheirMountPoint)
{
    const fs::path onDriveA = fs::path(driveA.path().toStdString()) / "Photos";
    const fs::path onDriveB = fs::path(driveB.path().toStdString()) / "Photos";
    const std::int64_t t = nowUnix() - 600;
    writeFile(onDriveA / "p1.jpg", "one", t);
    writeFile(onDriveA / "p2.jpg", "two", t);
    writeFile(m_folderB / "p1.jpg", "one", t);
    writeFile(m_folderB / "p2.jpg", "two", t);
    addPair(*m_a, *m_b, "p", onDriveA, m_folderB, "push", true);
    addPair(*m_b, *m_a, "p", m_folderB, onDriveA, "pull", true);
    EXPECT_EQ(sweep(*m_a), "In sync");

    // A's drive is pulled: its folder is gone, and the sweep stops before any push or deletion.
    ASSERT_TRUE(pull(driveA, *m_a));
    m_b->clearEvents();
    EXPECT_EQ(sweep(*m_a), "Needs attention");
    EXPECT_EQ(issues(*m_a), std::vector<std::string> { std::string(kUnreadableFolder) + "|" + onDriveA.string() });
    EXPECT_TRUE(waitLog(*m_a, "collabsync: reconcile \"p\" failed: "));
    m_b->ask({ { "cmd", "status" } });
    EXPECT_TRUE(m_b->events("sync-delete").empty());
    EXPECT_EQ(filesBeneath(m_folderB), (std::set<std::string> { "p1.jpg", "p2.jpg" }));
    ASSERT_TRUE(driveA.replug());

    // B's drive holds the mirror and is pulled: what A pushes is discarded, nothing lands in the empty
    // mount point, and A's sweep does not call it synced.
    writeFile(onDriveB / "old.jpg", "old", t);
    writeFile(m_folderA / "p1.jpg", "one", t);
    addPair(*m_a, *m_b, "q", m_folderA, onDriveB, "push", true);
    addPair(*m_b, *m_a, "q", onDriveB, m_folderA, "pull", true);
    ASSERT_TRUE(pull(driveB, *m_b));
    EXPECT_EQ(sweep(*m_a, "q"), "Needs attention");
    EXPECT_TRUE(waitLog(*m_b, "collabsync: receive \"p1.jpg\" failed: discarded: folder " + onDriveB.string()));
    EXPECT_FALSE(fs::exists(onDriveB));
    EXPECT_TRUE(filesBeneath(driveB.path().toStdString()).empty());
    ASSERT_TRUE(driveB.replug());
    EXPECT_EQ(filesBeneath(onDriveB), std::set<std::string> { "old.jpg" });
}

TEST_F(SyncBetweenDaemons, EditsOnBothSidesWithinFiveMinutesKeepTheOlderAsAConflictCopy)
{
    const std::int64_t t = nowUnix() - 3600;
    writeFile(m_folderA / "close.txt", "A's edit, newer", t + 120);
    writeFile(m_folderB / "close.txt", "B's edit, two minutes older", t);
    writeFile(m_folderA / "far.txt", "A's edit, newer", t + 600);
    writeFile(m_folderB / "far.txt", "B's edit, ten minutes older", t);
    addBoth();
    EXPECT_EQ(sweep(*m_a), "In sync");
    const auto conflict = m_b->waitEvent([](const json &e) { return isEvent(e, "sync-conflict"); });
    ASSERT_TRUE(conflict);
    m_b->ask({ { "cmd", "status" } });
    EXPECT_EQ(m_b->events("sync-conflict").size(), 1u);
    const json c = (*conflict)["syncConflict"];
    EXPECT_EQ(c["pairId"], "p");
    EXPECT_EQ(c["rel"], "close.txt");
    EXPECT_EQ(c["keptSide"], "remote");
    const fs::path copy = c.value("conflictCopyPath", "");
    EXPECT_EQ(copy.parent_path(), m_folderB);
    EXPECT_TRUE(copy.filename().string().starts_with("close.conflict-")) << copy;
    EXPECT_TRUE(copy.filename().string().ends_with(".txt")) << copy;
    EXPECT_EQ(readFile(copy), "B's edit, two minutes older");
    EXPECT_EQ(mtimeOf(copy), t);
    // The newer content won on both files.
    EXPECT_EQ(readFile(m_folderB / "close.txt"), "A's edit, newer");
    EXPECT_EQ(readFile(m_folderB / "far.txt"), "A's edit, newer");
    EXPECT_EQ(issues(*m_b),
        std::vector<std::string> {
            "Both Macs changed “close.txt”. Kept the newer version and saved the other copy next to it.|close.txt" });
    // The conflict copy itself never travels back.
    EXPECT_EQ(sweep(*m_b), "In sync");
    EXPECT_FALSE(fs::exists(m_folderA / copy.filename()));
}

// Two edits of the same length a second apart once looked like an unchanged file (equal size, times
// within 2 s): nothing was pushed and nobody heard of a conflict. Now the content decides, and the edit
// the other side turned down is not taken as agreed, so the two meet as a conflict.
TEST_F(SyncBetweenDaemons, SameSizeEditsASecondApartStillMeetAsAConflict)
{
    const std::int64_t t = nowUnix() - 3600;
    writeFile(m_folderA / "both.txt", "agreed text!", t);
    writeFile(m_folderA / "untouched.txt", "stays as is", t);
    addBoth();
    EXPECT_EQ(sweep(*m_a), "In sync");
    ASSERT_EQ(readFile(m_folderB / "both.txt"), "agreed text!");
    EXPECT_EQ(sweep(*m_b), "In sync");

    writeFile(m_folderA / "both.txt", "A's edit #1!", t + 100);
    writeFile(m_folderB / "both.txt", "B's edit #2!", t + 101);
    // A's edit goes out and B, holding a newer one, turns it down; B's then goes out and meets A's.
    (void)sweep(*m_a);
    EXPECT_EQ(readFile(m_folderB / "both.txt"), "B's edit #2!");
    EXPECT_EQ(sweep(*m_b), "In sync");
    const auto conflict = m_a->waitEvent([](const json &e) { return isEvent(e, "sync-conflict"); });
    ASSERT_TRUE(conflict) << "the same-size edits never met";
    const json c = (*conflict)["syncConflict"];
    EXPECT_EQ(c["rel"], "both.txt");
    EXPECT_EQ(readFile(c.value("conflictCopyPath", "")), "A's edit #1!");
    EXPECT_EQ(readFile(m_folderA / "both.txt"), "B's edit #2!");
    // Agreed now: no side pushes again, and the untouched file never travelled again.
    EXPECT_EQ(sweep(*m_a), "In sync");
    EXPECT_EQ(sweep(*m_b), "In sync");
    EXPECT_EQ(logLines(*m_a, "collabsync: sweep p done (pushed=0 failed=0 remote=2)").size(), 1u);
    EXPECT_EQ(logLines(*m_b, "collabsync: sweep p done (pushed=0 failed=0 remote=2)").size(), 2u);
}

// Both sides edit the same files (same length) and sweep at one moment, each side's push crossing the
// other's: each daemon takes in the other's push only once its own has gone out. Neither edit may be
// lost to the other side taking its own push as agreed: on both sides the newer edit (of two in the same
// second, the one with the greater digest) stays in place and the other is kept beside it as the
// conflict copy, every sweep's status says what its log line says, and the sides then agree.
TEST_F(SyncBetweenDaemons, CrossingPushesOfTwoEditsKeepBothVersionsOnBothSides)
{
    const std::int64_t t = nowUnix() - 3600;
    struct Case {
        std::string name;
        std::int64_t aLater; // A's edit's time after B's
    };
    const std::vector<Case> cases = { { "same-second.txt", 0 }, { "a-newer.txt", 1 }, { "b-newer.txt", -1 } };
    for (const auto &c : cases)
        writeFile(m_folderA / c.name, "agreed text!", t);
    addBoth();
    ASSERT_EQ(sweep(*m_a), "In sync");
    ASSERT_EQ(sweep(*m_b), "In sync");
    for (const auto &c : cases)
        ASSERT_EQ(readFile(m_folderB / c.name), "agreed text!") << c.name;

    const std::map<std::string, std::string> crossing = { { "RUZODA_TEST_RECEIVE_AFTER_OWN_SWEEP", "1" } };
    restart(*m_a, crossing);
    restart(*m_b, crossing);
    addBoth(); // the application registers its pairs again after a start
    const std::string editA = "A's edit #1!";
    const std::string editB = "B's edit #2!";
    const auto digest = [](const std::string &text) {
        return run("printf %s '" + text + "' | sha256sum | cut -c1-64 | tr -d '\\n'");
    };
    std::map<std::string, std::string> winner;
    for (const auto &c : cases) {
        writeFile(m_folderA / c.name, editA, t + 100 + c.aLater);
        writeFile(m_folderB / c.name, editB, t + 100);
        winner[c.name] = c.aLater > 0 || (c.aLater == 0 && digest(editA) > digest(editB)) ? editA : editB;
    }

    // Each sweep's status matches its own log line: "In sync" exactly when no push failed.
    const auto agreesWithLog = [&](const NamespacedDevice &device, const std::string &state) {
        const auto lines = logLines(device, "collabsync: sweep p done");
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(state == "In sync", lines.back().find(" failed=0 ") != std::string::npos) << state << " | " << lines.back();
    };
    const BegunSweep fromA = beginSweep(*m_a);
    const BegunSweep fromB = beginSweep(*m_b);
    agreesWithLog(*m_a, endSweep(fromA));
    agreesWithLog(*m_b, endSweep(fromB));
    // Each side reports a conflict for each file, the version it kept in place named.
    for (NamespacedDevice *device : { m_a.get(), m_b.get() }) {
        const std::string own = device == m_a.get() ? editA : editB;
        std::size_t seen = 0;
        EXPECT_TRUE(device->waitEvent([&](const json &e) { return isEvent(e, "sync-conflict") && ++seen == cases.size(); }))
            << "conflicts on " << (device == m_a.get() ? "A" : "B") << "; A's log:\n"
            << readFile(m_a->state() / "ravelind.log") << "\nB's log:\n" << readFile(m_b->state() / "ravelind.log");
        drain(*device);
        const auto conflicts = device->events("sync-conflict");
        EXPECT_EQ(conflicts.size(), cases.size());
        for (const auto &e : conflicts) {
            const std::string rel = e["syncConflict"].value("rel", "");
            EXPECT_EQ(e["syncConflict"].value("keptSide", ""), winner[rel] == own ? "local" : "remote") << rel;
        }
    }

    // Once the crossing pushes are answered, the next sweeps settle without pushing anything.
    for (NamespacedDevice *device : { m_a.get(), m_b.get(), m_a.get() }) {
        const std::string state = sweep(*device);
        EXPECT_EQ(state, "In sync");
        agreesWithLog(*device, state);
    }
    EXPECT_EQ(logLines(*m_a, "collabsync: sweep p done (pushed=0 failed=0 remote=3)").size(), 2u);
    EXPECT_EQ(logLines(*m_b, "collabsync: sweep p done (pushed=0 failed=0 remote=3)").size(), 2u);
    for (const fs::path &folder : { m_folderA, m_folderB }) {
        std::map<std::string, std::string> copies;
        for (const auto &f : filesBeneath(folder))
            if (f.find(".conflict-") != std::string::npos)
                copies[f.substr(0, f.find(".conflict-"))] = readFile(folder / f);
        EXPECT_EQ(copies.size(), cases.size()) << folder;
        for (const auto &c : cases) {
            const std::string loser = winner[c.name] == editA ? editB : editA;
            EXPECT_EQ(readFile(folder / c.name), winner[c.name]) << folder << " " << c.name;
            EXPECT_EQ(copies[fs::path(c.name).stem().string()], loser) << folder << " " << c.name;
        }
    }

    // Agreed on both sides: a later edit on one replaces the file on the other with no conflict.
    for (const auto &c : cases)
        writeFile(m_folderB / c.name, "B's later!!!", t + 200);
    EXPECT_EQ(sweep(*m_b), "In sync");
    drain(*m_a);
    for (const auto &c : cases)
        EXPECT_EQ(readFile(m_folderA / c.name), "B's later!!!") << c.name;
    EXPECT_EQ(filesBeneath(m_folderA).size(), 2 * cases.size());
}

// A push whose receiver is killed before it takes the file in agreed on nothing: the other side's later
// edit coming back then meets the unsent edit as a conflict, and it is kept as the copy rather than
// replaced as if the other side had held it.
TEST_F(SyncBetweenDaemons, APushCutOffByAKilledReceiverIsNotTakenAsAgreed)
{
    const std::int64_t t = nowUnix() - 3600;
    writeFile(m_folderA / "notes.txt", "agreed text!", t);
    addBoth();
    ASSERT_EQ(sweep(*m_a), "In sync");
    ASSERT_EQ(readFile(m_folderB / "notes.txt"), "agreed text!");
    // B holds every push it is sent until it has swept itself, which it never does before the kill.
    restart(*m_b, { { "RUZODA_TEST_RECEIVE_AFTER_OWN_SWEEP", "1" } });
    addPair(*m_b, *m_a, "p", m_folderB, m_folderA, "both");

    writeFile(m_folderA / "notes.txt", "A's edit #1!", t + 100);
    const BegunSweep fromA = beginSweep(*m_a);
    ASSERT_TRUE(m_a->waitEvent([](const json &e) {
        return isEvent(e, "transfer") && e["transfer"]["name"] == "notes.txt" && e["transfer"]["dir"] == "send"
            && e["transfer"].value("done", false);
    }));
    m_b->kill();
    const std::string state = endSweep(fromA);
    EXPECT_EQ(state, "Needs attention");
    EXPECT_EQ(logLines(*m_a, "collabsync: sweep p done (pushed=0 failed=1 remote=1)").size(), 1u);
    EXPECT_EQ(readFile(m_folderB / "notes.txt"), "agreed text!");

    m_b->start();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(m_a->waitConnected(m_b->id(), 120s));
    ASSERT_TRUE(m_b->waitConnected(m_a->id(), 120s));
    addPair(*m_b, *m_a, "p", m_folderB, m_folderA, "both");
    writeFile(m_folderB / "notes.txt", "B's edit #2!", t + 200);
    m_a->clearEvents();
    EXPECT_EQ(sweep(*m_b), "In sync");
    const auto conflict = m_a->waitEvent([](const json &e) { return isEvent(e, "sync-conflict"); });
    ASSERT_TRUE(conflict) << "A's unsent edit was replaced as if agreed";
    EXPECT_EQ(readFile((*conflict)["syncConflict"].value("conflictCopyPath", "")), "A's edit #1!");
    EXPECT_EQ(readFile(m_folderA / "notes.txt"), "B's edit #2!");
    EXPECT_EQ(sweep(*m_a), "In sync");
    EXPECT_EQ(logLines(*m_a, "collabsync: sweep p done (pushed=0 failed=0 remote=1)").size(), 1u);
}

// One side edits a file; the other writes the bytes it already had again, a second or ten minutes later
// (same content, newer time). Only the content tells which side changed: the edit reaches the other side
// and no rewrite of the agreed bytes replaces it, whichever side sends first; both then say "In sync".
TEST_F(SyncBetweenDaemons, AnEditIsNeverLostToTheOtherSideWritingTheAgreedBytesAgain)
{
    const std::int64_t t = nowUnix() - 3600;
    const std::vector<std::pair<std::string, std::int64_t>> rewrites = { { "one.txt", 1 }, { "ten.txt", 600 } };
    for (const auto &[name, later] : rewrites)
        writeFile(m_folderA / name, "agreed text!", t);
    addBoth();
    EXPECT_EQ(sweep(*m_a), "In sync");
    EXPECT_EQ(sweep(*m_b), "In sync");

    for (const auto &[name, later] : rewrites) {
        writeFile(m_folderA / name, "A's edit #1!", t + 100);
        writeFile(m_folderB / name, "agreed text!", t + 100 + later);
    }
    // B's application sees its rewrite and pushes it: A keeps its edit.
    ASSERT_EQ(m_b->ask({ { "cmd", "sync-push" }, { "pairId", "p" }, { "relPath", "ten.txt" } }).value("ok", false), true);
    EXPECT_TRUE(waitLog(*m_b, "collabsync: push \"ten.txt\" failed: declined by the other side"));
    EXPECT_EQ(readFile(m_folderA / "ten.txt"), "A's edit #1!");
    // B has nothing new to send; A's sweep brings both edits over.
    EXPECT_EQ(sweep(*m_b), "In sync");
    EXPECT_EQ(sweep(*m_a), "In sync");
    for (const auto &[name, later] : rewrites) {
        EXPECT_EQ(readFile(m_folderA / name), "A's edit #1!") << name;
        EXPECT_EQ(readFile(m_folderB / name), "A's edit #1!") << name;
    }
    EXPECT_EQ(logLines(*m_a, "collabsync: sweep p done (pushed=2 failed=0 remote=2)").size(), 1u);
    EXPECT_TRUE(issues(*m_a).empty());
    EXPECT_EQ(sweep(*m_a), "In sync");
    EXPECT_EQ(sweep(*m_b), "In sync");
    EXPECT_EQ(logLines(*m_a, "collabsync: sweep p done (pushed=0 failed=0 remote=2)").size(), 1u);
    EXPECT_EQ(logLines(*m_b, "collabsync: sweep p done (pushed=0 failed=0 remote=2)").size(), 3u);
    EXPECT_TRUE(m_a->events("sync-conflict").empty());
    EXPECT_TRUE(m_b->events("sync-conflict").empty());
}

TEST_F(SyncBetweenDaemons, AgreementsOutliveARestartSoLateEditsOnBothSidesStillConflict)
{
    const std::int64_t t = nowUnix() - 7200;
    writeFile(m_folderA / "doc.txt", "agreed", t);
    writeFile(m_folderA / "solo.txt", "agreed", t);
    addBoth();
    EXPECT_EQ(sweep(*m_a), "In sync");
    ASSERT_EQ(readFile(m_folderB / "doc.txt"), "agreed");
    // Written a few seconds after the change, and on the way out at the latest.
    restart(*m_b);
    const json saved = json::parse(readFile(m_b->state() / "sync-baselines.json"), nullptr, false);
    ASSERT_TRUE(saved.is_object()) << readFile(m_b->state() / "sync-baselines.json");
    EXPECT_EQ(saved["p"].value("doc.txt", ""), run("printf %s agreed | sha256sum | cut -c1-64 | tr -d '\\n'"));
    addPair(*m_b, *m_a, "p", m_folderB, m_folderA, "both"); // the application registers again after a start

    // Both edit doc.txt, ten minutes apart; only A edits solo.txt.
    writeFile(m_folderB / "doc.txt", "B's later edit", t + 600);
    writeFile(m_folderA / "doc.txt", "A's edit, newest", t + 1200);
    writeFile(m_folderA / "solo.txt", "A alone changed this", t + 1200);
    m_b->clearEvents();
    EXPECT_EQ(sweep(*m_a), "In sync");
    const auto conflict = m_b->waitEvent([](const json &e) { return isEvent(e, "sync-conflict"); });
    ASSERT_TRUE(conflict) << "the agreement from before the restart was lost";
    m_b->ask({ { "cmd", "status" } });
    EXPECT_EQ(relsOf(*m_b, "sync-conflict", "syncConflict"), std::set<std::string> { "doc.txt" });
    EXPECT_EQ(readFile((*conflict)["syncConflict"].value("conflictCopyPath", "")), "B's later edit");
    EXPECT_EQ(readFile(m_folderB / "solo.txt"), "A alone changed this");

    // Removing the pair removes its agreements from the file.
    EXPECT_EQ(m_b->ask({ { "cmd", "sync-pair-remove" }, { "pairId", "p" } }).value("ok", false), true);
    m_b->stop();
    const json after = json::parse(readFile(m_b->state() / "sync-baselines.json"), nullptr, false);
    EXPECT_TRUE(after.is_object() && !after.contains("p")) << after.dump();

    // A file that does not decode is kept aside and counts as empty.
    std::ofstream(m_b->state() / "sync-baselines.json") << "{not json";
    restart(*m_b);
    addPair(*m_b, *m_a, "p", m_folderB, m_folderA, "both");
    writeFile(m_folderA / "solo.txt", "again from A", nowUnix());
    EXPECT_EQ(sweep(*m_a), "In sync");
    m_b->stop();
    EXPECT_EQ(readFile(m_b->state() / "sync-baselines.json.unreadable"), "{not json");
    EXPECT_TRUE(json::parse(readFile(m_b->state() / "sync-baselines.json"), nullptr, false).is_object());
}

// A single push counts as agreed only when the other side takes it. One it declines (its copy is
// newer) leaves this side's edit unagreed, so the newer edit coming back meets it as a conflict and
// it is kept as a copy; one it takes is agreed, so a later edit there replaces it plainly.
TEST_F(SyncBetweenDaemons, ASinglePushIsAgreedOnlyWhenTheOtherSideTakesIt)
{
    const std::int64_t t = nowUnix() - 3600;
    writeFile(m_folderA / "declined.txt", "agreed", t);
    writeFile(m_folderA / "taken.txt", "agreed", t);
    addBoth();
    EXPECT_EQ(sweep(*m_a), "In sync");
    ASSERT_EQ(readFile(m_folderB / "declined.txt"), "agreed");
    ASSERT_EQ(readFile(m_folderB / "taken.txt"), "agreed");

    const std::int64_t now = nowUnix();
    writeFile(m_folderA / "declined.txt", "A's newer edit", now);
    writeFile(m_folderB / "declined.txt", "B's older edit", now - 60);
    writeFile(m_folderB / "taken.txt", "B's edit", now - 60);
    for (const char *rel : { "declined.txt", "taken.txt" })
        ASSERT_EQ(m_b->ask({ { "cmd", "sync-push" }, { "pairId", "p" }, { "relPath", rel } }).value("ok", false), true);
    EXPECT_TRUE(waitLog(*m_b, "collabsync: push \"declined.txt\" failed: declined by the other side"));
    EXPECT_TRUE(m_a->waitEvent([](const json &e) { return isEvent(e, "sync-applied") && e["syncApplied"]["rel"] == "taken.txt"; }));
    EXPECT_EQ(readFile(m_folderA / "declined.txt"), "A's newer edit");
    EXPECT_EQ(readFile(m_folderA / "taken.txt"), "B's edit");

    writeFile(m_folderA / "taken.txt", "A's later edit", now);
    m_b->clearEvents();
    EXPECT_EQ(sweep(*m_a), "In sync");
    EXPECT_EQ(relsOf(*m_b, "sync-conflict", "syncConflict"), std::set<std::string> { "declined.txt" });
    const auto conflicts = m_b->events("sync-conflict");
    ASSERT_EQ(conflicts.size(), 1u);
    EXPECT_EQ(readFile(conflicts[0]["syncConflict"].value("conflictCopyPath", "")), "B's older edit");
    EXPECT_EQ(readFile(m_folderB / "declined.txt"), "A's newer edit");
    EXPECT_EQ(readFile(m_folderB / "taken.txt"), "A's later edit");
}

TEST_F(SyncBetweenDaemons, AConflictCopyThatCannotBeMadeLeavesTheLocalEditInPlace)
{
    const std::int64_t t = nowUnix() - 3600;
    writeFile(m_folderA / "doc.txt", "A's edit", t + 60);
    writeFile(m_folderB / "doc.txt", "B's edit", t);
    // Folders stand at every name the copy could take in the next few minutes.
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    std::string hostName = host;
    for (std::size_t at; (at = hostName.find(".local")) != std::string::npos;)
        hostName.erase(at, 6);
    const std::time_t now = std::time(nullptr);
    for (std::time_t s = now - 5; s < now + 400; ++s) {
        std::tm local {};
        ::localtime_r(&s, &local);
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
        fs::create_directory(m_folderB / ("doc.conflict-" + hostName + "-" + stamp + ".txt"));
    }
    addBoth();
    EXPECT_EQ(sweep(*m_a), "Needs attention");
    EXPECT_TRUE(waitLog(*m_b, "collabsync: receive \"doc.txt\" failed: conflict copy: "));
    EXPECT_EQ(readFile(m_folderB / "doc.txt"), "B's edit");
    EXPECT_EQ(mtimeOf(m_folderB / "doc.txt"), t);
    m_b->ask({ { "cmd", "status" } });
    EXPECT_TRUE(m_b->events("sync-conflict").empty());
    EXPECT_TRUE(m_b->events("sync-applied").empty());
    ASSERT_EQ(m_b->events("sync-issue").size(), 1u);
    EXPECT_EQ(m_b->events("sync-issue")[0]["syncIssue"]["pathHint"], "doc.txt");
    for (const auto &f : filesBeneath(m_folderB))
        EXPECT_EQ(f.find(".sync-"), std::string::npos) << f;
}

TEST_F(SyncBetweenDaemons, ShareRequestsAndAnswersReachTheOtherDevice)
{
    const json request = { { "cmd", "sync-share-request" },
        { "peer", m_b->id() },
        { "pairId", "share-1" },
        { "fromName", "Ana's Mac" },
        { "sourceRoot", m_folderA.string() },
        { "name", "Photos" },
        { "sizeBytes", 123456789 },
        { "fileCount", 42 },
        { "direction", "twoWay" },
        { "excludes", { "*.tmp" } },
        { "propagateDeletes", true } };
    ASSERT_EQ(m_a->ask(request).value("ok", false), true);
    const auto asked = m_b->waitEvent([](const json &e) { return isEvent(e, "sync-share-request"); });
    ASSERT_TRUE(asked);
    const json r = (*asked)["shareRequest"];
    EXPECT_EQ(r["peer"], m_a->id());
    EXPECT_EQ(r["pairId"], "share-1");
    EXPECT_EQ(r["fromName"], "Ana's Mac");
    EXPECT_EQ(r["sourceRoot"], m_folderA.string());
    EXPECT_EQ(r["name"], "Photos");
    EXPECT_EQ(r["sizeBytes"], 123456789);
    EXPECT_EQ(r["fileCount"], 42);
    EXPECT_EQ(r["direction"], "twoWay");
    EXPECT_EQ(r["excludes"], json::array({ "*.tmp" }));
    EXPECT_EQ(r["propagateDeletes"], true);
    EXPECT_LE(std::abs(r.value("createdUnix", 0) - nowUnix()), 600);

    ASSERT_EQ(m_b->ask({ { "cmd", "sync-share-grant" },
                           { "peer", m_a->id() },
                           { "pairId", "share-1" },
                           { "boundRoot", m_folderB.string() },
                           { "direction", "twoWay" },
                           { "byName", "Ben" } })
                  .value("ok", false),
        true);
    const auto granted = m_a->waitEvent([](const json &e) { return isEvent(e, "sync-share-result"); });
    ASSERT_TRUE(granted);
    EXPECT_EQ((*granted)["shareResult"],
        (json { { "peer", m_b->id() }, { "pairId", "share-1" }, { "granted", true }, { "boundRoot", m_folderB.string() },
            { "direction", "twoWay" }, { "byName", "Ben" } }));

    m_a->clearEvents();
    ASSERT_EQ(m_b->ask({ { "cmd", "sync-share-decline" }, { "peer", m_a->id() }, { "pairId", "share-2" }, { "byName", "Ben" } })
                  .value("ok", false),
        true);
    const auto declined = m_a->waitEvent([](const json &e) { return isEvent(e, "sync-share-result"); });
    ASSERT_TRUE(declined);
    EXPECT_EQ((*declined)["shareResult"],
        (json { { "peer", m_b->id() }, { "pairId", "share-2" }, { "granted", false }, { "byName", "Ben" } }));

    // An empty pair id is refused by the receiver; the sender logs the request as deferred.
    m_b->clearEvents();
    ASSERT_EQ(m_a->ask({ { "cmd", "sync-share-request" }, { "peer", m_b->id() }, { "pairId", "" } }).value("ok", false), true);
    EXPECT_TRUE(waitLog(*m_b,
        "collabsync: bad share-request from " + ruzoda::shortPeerText(m_a->id()) + ": share-request missing pairId"));
    EXPECT_TRUE(waitLog(*m_a, "collabsync: share-request to " + m_b->id() + " deferred: "));
    m_b->ask({ { "cmd", "status" } });
    EXPECT_TRUE(m_b->events("sync-share-request").empty());
}

TEST_F(SyncBetweenDaemons, PartnerLocksAreReportedOnlyFromThePairsOwnDevice)
{
    addBoth();
    // B also has a pair with another device: A's frames for it change nothing.
    ASSERT_EQ(m_b->ask({ { "cmd", "sync-pair-add" },
                           { "peer", otherPeer(21) },
                           { "pairId", "elsewhere" },
                           { "localRoot", m_folderB.string() },
                           { "remoteRoot", "/x" },
                           { "direction", "both" } })
                  .value("ok", false),
        true);
    const auto lock = [&](const std::string &pairId, const std::string &rel, bool acquire, const std::string &by) {
        const json reply = m_a->ask({ { "cmd", "sync-lock" },
            { "peer", m_b->id() },
            { "pairId", pairId },
            { "relPath", rel },
            { "byName", by },
            { "acquire", acquire } });
        EXPECT_EQ(reply.value("ok", false), true) << reply.dump();
    };
    const auto nextLockEvent = [&]() -> json {
        const std::size_t before = m_b->events("sync-lock").size();
        const auto e = m_b->waitEvent([&](const json &ev) {
            return isEvent(ev, "sync-lock") && m_b->events("sync-lock").size() > before;
        });
        EXPECT_TRUE(e) << "no sync-lock event";
        return e ? (*e)["lockChange"] : json();
    };
    lock("elsewhere", "x.txt", true, "Ana");
    lock("p", "notes.txt", true, "Ana");
    json change = nextLockEvent();
    EXPECT_EQ(change["pairId"], "p");
    ASSERT_EQ(change["locks"].size(), 1u);
    EXPECT_EQ(change["locks"][0]["rel"], "notes.txt");
    EXPECT_EQ(change["locks"][0]["by"], "Ana");
    EXPECT_LE(std::abs(change["locks"][0].value("sinceUnix", 0) - nowUnix()), 600);
    EXPECT_EQ(m_b->events("sync-lock").size(), 1u) << "the other pair's lock was reported";

    // Another holder takes the same path; releasing a path that is not locked reports the same list.
    lock("p", "notes.txt", true, "Ben");
    change = nextLockEvent();
    ASSERT_EQ(change["locks"].size(), 1u);
    EXPECT_EQ(change["locks"][0]["by"], "Ben");
    lock("p", "never-locked.txt", false, "Ana");
    change = nextLockEvent();
    ASSERT_EQ(change["locks"].size(), 1u);
    EXPECT_EQ(change["locks"][0]["rel"], "notes.txt");
    lock("p", "notes.txt", false, "Ben");
    change = nextLockEvent();
    EXPECT_TRUE(change["locks"].is_null()) << change.dump();
}

// The partial files a receive writes: the daemon's own "<name>.sync-<8 hex>.part" and ".sync-<8 hex>.part".
bool isDaemonPartial(const std::string &rel)
{
    const std::string name = fs::path(rel).filename().string();
    if (name.size() < 19 || !name.ends_with(".part"))
        return false;
    const std::string tail = name.substr(name.size() - 19);
    return tail.starts_with(".sync-")
        && tail.substr(6, 8).find_first_not_of("0123456789abcdef") == std::string::npos;
}

std::vector<std::string> partialsBeneath(const fs::path &root)
{
    std::vector<std::string> out;
    for (const auto &f : filesBeneath(root))
        if (isDaemonPartial(f))
            out.push_back(f);
    return out;
}

// A sparse file of `bytes`: read as zeros, quick to make.
void makeSparse(const fs::path &path, std::int64_t bytes, std::int64_t mtime)
{
    writeFile(path, "", mtime);
    fs::resize_file(path, static_cast<std::uintmax_t>(bytes));
    const struct timespec times[2] = { { mtime, 0 }, { mtime, 0 } };
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// Waits until a receive's partial stands in the folder; its name, or "" when none came.
std::string waitPartial(const fs::path &root, std::chrono::seconds limit = 120s)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        for (const auto &p : partialsBeneath(root))
            if (sizeOf(root / p).value_or(0) > 0)
                return p;
        std::this_thread::sleep_for(2ms);
    }
    return "";
}

// A receiver killed inside a file leaves its partial behind. The partial is never a file of its own: no
// sweep lists, sends or counts it, the one a running receive writes is left to it, and those nobody holds
// go at the next start. A user's own names that merely look alike travel as usual.
TEST_F(SyncBetweenDaemons, PartialsOfAKilledReceiveNeverSyncAndGoAtTheNextStart)
{
    const std::int64_t t = nowUnix() - 3600;
    constexpr std::int64_t kBig = 768LL * 1024 * 1024;
    writeFile(m_folderB / "photo.jpg", "B's photo", t);
    addBoth();

    // B sweeps while A's big file is arriving: the partial it is writing is neither sent nor removed.
    makeSparse(m_folderA / "big.bin", kBig, t);
    // Waited for as a whole sweep, its log line too: the next sweep's end is told apart from it by
    // the number of those lines.
    const BegunSweep first = beginSweep(*m_a);
    const std::string inFlight = waitPartial(m_folderB);
    ASSERT_FALSE(inFlight.empty()) << "no partial seen while the file arrived";
    EXPECT_EQ(sweep(*m_b), "In sync");
    EXPECT_EQ(endSweep(first), "In sync");
    EXPECT_EQ(sizeOf(m_folderB / "big.bin"), std::optional<std::uintmax_t>(kBig));
    EXPECT_TRUE(partialsBeneath(m_folderA).empty());
    EXPECT_EQ(logLines(*m_b, "collabsync: sweep p done (pushed=1 failed=0 remote=1)").size(), 1u);

    // Killed inside the next one; a partial of a long name (a short hidden one) lies there too, beside a
    // user's files that only look like partials.
    makeSparse(m_folderA / "big2.bin", kBig, t);
    const BegunSweep cut = beginSweep(*m_a);
    ASSERT_FALSE(waitPartial(m_folderB).empty());
    m_b->kill();
    std::vector<std::string> left = partialsBeneath(m_folderB);
    ASSERT_EQ(left.size(), 1u);
    writeFile(m_folderB / "sub" / ".sync-0123abcd.part", std::string(1000, 'p'), t);
    const std::vector<std::string> users = { "notes.part", "clip.sync-0123ABCD.part", "take.sync-12345.part",
        "movie.sync-0123abcd.part.mov" };
    for (const auto &u : users)
        writeFile(m_folderB / u, "user's own " + u, t);
    m_b->start();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(m_a->waitConnected(m_b->id(), 120s));
    ASSERT_TRUE(m_b->waitConnected(m_a->id(), 120s));
    addPair(*m_b, *m_a, "p", m_folderB, m_folderA, "both");

    EXPECT_EQ(sweep(*m_b), "In sync");
    // A hears of the kill only when its connection to the old B goes quiet (QUIC's idle timeout); until
    // then its cut sweep runs, and its end would be taken for the next one's.
    EXPECT_EQ(endSweep(cut), "Needs attention");
    // The cut push failed, or the whole reconcile broke off with the connection.
    EXPECT_EQ(logLines(*m_a, "collabsync: sweep p done (pushed=0 failed=1 remote=2)").size()
            + logLines(*m_a, "collabsync: reconcile \"p\" failed").size(),
        1u)
        << readFile(m_a->state() / "ravelind.log");
    EXPECT_EQ(sweep(*m_a), "In sync");
    EXPECT_TRUE(partialsBeneath(m_folderB).empty());
    EXPECT_TRUE(partialsBeneath(m_folderA).empty());
    EXPECT_EQ(sizeOf(m_folderB / "big2.bin"), std::optional<std::uintmax_t>(kBig));
    for (const auto &u : users)
        EXPECT_EQ(readFile(m_folderA / u), "user's own " + u) << u;
    // B pushed the user's four, A the file the kill cut short; B's folder held its photo, the first big
    // file and the user's four: nothing else was counted.
    EXPECT_EQ(logLines(*m_b, "collabsync: sweep p done (pushed=4 failed=0 remote=3)").size(), 1u);
    EXPECT_EQ(logLines(*m_a, "collabsync: sweep p done (pushed=1 failed=0 remote=6)").size(), 1u)
        << readFile(m_a->state() / "ravelind.log");
}

} // namespace
