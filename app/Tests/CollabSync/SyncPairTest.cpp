/*
 * Checks how SyncPair and ShareRequest turn into JSON and back, and which values they refuse. Two
 * helpers return complete valid objects; each table case edits a new copy, reads it and, if it
 * reads, writes it out and reads it again. Reading is strict: one wrong key fails the whole
 * object, in contrast to the lenient defaults of the event dispatch. The remaining tests cover
 * equality and hashing, the pairs made by proposed() and granted(), and the flow each side derives
 * from the direction.
 */
#include "CollabSync/SyncPair.h"

#include <cctype>
#include <functional>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QList>
#include <QRegularExpression>
#include <QSet>

#include "CollabSync/ShareRequest.h"

using namespace Qt::StringLiterals;

namespace
{

// A granted pair as the file holds it, all sixteen keys present.
nlohmann::json fullPair()
{
    return nlohmann::json::parse(R"({
        "id": "0E5B7C1A-2D3F-4A5B-8C9D-0E1F2A3B4C5D", "peerID": "12D3KooWPeer", "partnerName": "Studio Mac",
        "localRoot": "/home/u/Projects/site", "remoteRoot": "/Users/ann/site", "direction": "aToB",
        "localIsSideA": true, "conflict": "newestWins", "excludes": [".DS_Store", "*.tmp"],
        "propagateDeletes": true, "approvedAtUnix": 1717000000, "paused": false,
        "lastSyncedUnix": 1717000500, "grantState": "granted", "grantedAtUnix": 1717000100,
        "boundByPartner": false})");
}

// A complete request with all eleven keys. Its sizeBytes is 2^53 + 1, which a double cannot hold,
// so a detour through floating point would change the last digit to 2.
nlohmann::json fullRequest()
{
    return nlohmann::json::parse(R"({
        "pairID": "0E5B7C1A-2D3F-4A5B-8C9D-0E1F2A3B4C5D", "peerID": "12D3KooWPeer", "fromName": "Studio Mac",
        "sourceRoot": "/Users/ann/site", "name": "site", "sizeBytes": 9007199254740993, "fileCount": 12,
        "direction": "twoWay", "excludes": ["*.tmp"], "propagateDeletes": false, "createdUnix": 1717000000})");
}

// One row of the table: edit changes a complete pair in place, and expect checks what was read
// from it.
struct PairCase {
    const char *name;
    std::function<void(nlohmann::json &)> edit;
    // None: the pair fails to read.
    std::function<void(const SyncPair &)> expect;
};

// The names also become test names, with other characters turned into underscores, so they have to
// stay different after that replacement.
const PairCase kPairCases[] = {
    { "all sixteen keys read as written",
        [](nlohmann::json &) {},
        [](const SyncPair &pair) {
            EXPECT_EQ(pair.direction, SyncDirection::AToB);
            EXPECT_EQ(pair.lastSyncedUnix, 1717000500);
            EXPECT_EQ(pair.grantState, GrantState::Granted);
            // Compares an optional with false, so an absent value would fail here; the key was
            // present and has to stay distinguishable from a missing one.
            EXPECT_EQ(pair.boundByPartner, false);
            EXPECT_EQ(pair.excludes, (QStringList { u".DS_Store"_s, u"*.tmp"_s }));
        } },
    { "without keys 13 to 16 all four are absent and the pair counts as granted",
        [](nlohmann::json &object) {
            for (const char *key : { "lastSyncedUnix", "grantState", "grantedAtUnix", "boundByPartner" })
                object.erase(key);
        },
        [](const SyncPair &pair) {
            EXPECT_FALSE(pair.lastSyncedUnix);
            EXPECT_FALSE(pair.grantState);
            EXPECT_FALSE(pair.grantedAtUnix);
            EXPECT_FALSE(pair.boundByPartner);
            // A missing grant state counts as granted, so pairs from files without that key keep
            // syncing.
            EXPECT_TRUE(pair.isActive());
        } },
    { "null optionals read as absent",
        [](nlohmann::json &object) {
            // Null is accepted for these four keys and means the same as leaving them out.
            for (const char *key : { "lastSyncedUnix", "grantState", "grantedAtUnix", "boundByPartner" })
                object[key] = nullptr;
        },
        [](const SyncPair &pair) {
            EXPECT_FALSE(pair.grantState);
            EXPECT_FALSE(pair.lastSyncedUnix);
            EXPECT_FALSE(pair.grantedAtUnix);
            EXPECT_FALSE(pair.boundByPartner);
        } },
    { "keys it does not define are ignored",
        [](nlohmann::json &object) {
            object["futureField"] = { 1, 2 };
        },
        [](const SyncPair &pair) {
            EXPECT_EQ(pair.partnerName, u"Studio Mac"_s);
        } },
    { "64-bit times keep every digit",
        [](nlohmann::json &object) { object["approvedAtUnix"] = 9007199254740993LL; },
        [](const SyncPair &pair) {
            // The value 2^53 + 1 would come back as 9007199254740992 if it passed through a
            // double.
            EXPECT_EQ(pair.approvedAtUnix, 9007199254740993LL);
        } },
    { "a requested pair is not active though not paused",
        [](nlohmann::json &object) { object["grantState"] = "requested"; },
        [](const SyncPair &pair) {
            // Being active needs both a grant that is neither pending nor declined and a pair that
            // is not paused.
            EXPECT_FALSE(pair.isActive());
        } },
    { "a declined pair is not active though not paused",
        [](nlohmann::json &object) { object["grantState"] = "declined"; },
        [](const SyncPair &pair) {
            EXPECT_FALSE(pair.isActive());
        } },
    { "a paused granted pair is not active",
        [](nlohmann::json &object) { object["paused"] = true; },
        [](const SyncPair &pair) {
            EXPECT_FALSE(pair.isActive());
        } },
    { "a direction that differs only in letter case fails",
        [](nlohmann::json &object) { object["direction"] = "AToB"; },
        nullptr },
    { "a conflict policy other than newestWins fails",
        [](nlohmann::json &object) { object["conflict"] = "newestwins"; },
        nullptr },
    { "a grant state of another text fails",
        [](nlohmann::json &object) { object["grantState"] = "Granted"; },
        nullptr },
    { "a missing required key fails", [](nlohmann::json &object) { object.erase("localRoot"); }, nullptr },
    { "a required key of the wrong type fails", [](nlohmann::json &object) { object["paused"] = 0; }, nullptr },
    { "a time given as text fails", [](nlohmann::json &object) { object["approvedAtUnix"] = "1717000000"; }, nullptr },
    { "a time with a fraction fails", [](nlohmann::json &object) { object["approvedAtUnix"] = 1.5; }, nullptr },
    { "a present optional of the wrong type fails",
        [](nlohmann::json &object) { object["lastSyncedUnix"] = "soon"; },
        nullptr },
    { "an exclusion that is not text fails",
        [](nlohmann::json &object) {
            // Becomes a JSON array, not a key with a value, because the two entries are not
            // themselves pairs. One entry that is not text fails the whole pair instead of being
            // dropped.
            object["excludes"] = { "*.tmp", 3 };
        },
        nullptr },
    { "a non-object fails", [](nlohmann::json &object) { object = nlohmann::json::array({ 1 }); }, nullptr },
};

// Needs no members, since each case builds its own object from the parameter.
class SyncPairJsonTest : public testing::TestWithParam<PairCase>
{
};

TEST_P(SyncPairJsonTest, ReadsOrFails)
{
    const PairCase &c = GetParam();
    nlohmann::json object = fullPair();
    c.edit(object);
    const std::optional<SyncPair> pair = SyncPair::fromJson(object);
    // A nullptr in the table makes an empty std::function, which tests as false and marks a case
    // that has to fail.
    if (!c.expect) {
        EXPECT_FALSE(pair);
        return;
    }
    // ASSERT and not EXPECT, because the next line dereferences the optional.
    ASSERT_TRUE(pair);
    c.expect(*pair);
    // Written back it reads as the same value, and absent optionals stay absent keys.
    const nlohmann::ordered_json written = pair->toJson();
    // Goes through text because toJson returns the ordered JSON type while the reader is given the
    // plain one. This also proves that the dumped form can be parsed.
    EXPECT_EQ(SyncPair::fromJson(nlohmann::json::parse(written.dump())), pair);
    for (const auto &[key, value] : written.items())
        EXPECT_FALSE(value.is_null()) << key;
    // The key is there exactly when the value is, so a present false or zero is still written.
    EXPECT_EQ(written.contains("grantState"), pair->grantState.has_value());
    EXPECT_EQ(written.contains("lastSyncedUnix"), pair->lastSyncedUnix.has_value());
}

// gtest allows letters, digits and underscores in these names, so "null optionals read as absent"
// becomes null_optionals_read_as_absent.
INSTANTIATE_TEST_SUITE_P(Cases, SyncPairJsonTest, testing::ValuesIn(kPairCases), [](const auto &info) {
    std::string name;
    // The cast to unsigned char in the loop matters because isalnum is undefined for negative
    // values other than EOF.
    for (const char *p = info.param.name; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
});

TEST(SyncPairTest, KeysAreWrittenInDeclarationOrderCompactly)
{
    const std::optional<SyncPair> pair = SyncPair::fromJson(fullPair());
    ASSERT_TRUE(pair);
    const std::string text = pair->toJson().dump();
    // rfind with position 0 can match at the very start alone, which makes it a prefix test. The
    // missing spaces after colons and commas are part of the expected text.
    EXPECT_EQ(text.rfind(R"({"id":"0E5B7C1A-2D3F-4A5B-8C9D-0E1F2A3B4C5D","peerID":"12D3KooWPeer",)", 0), 0u) << text;
    // Sorted keys would put lastSyncedUnix before paused and boundByPartner before grantedAtUnix,
    // so both checks fail if toJson moves to a type that sorts its keys.
    EXPECT_LT(text.find("\"paused\""), text.find("\"lastSyncedUnix\""));
    EXPECT_LT(text.find("\"grantedAtUnix\""), text.find("\"boundByPartner\""));
}

TEST(SyncPairTest, ValuesOfOneIdThatDifferInAnyFieldAreUnequal)
{
    const SyncPair base = *SyncPair::fromJson(fullPair());
    // Each change touches one field other than the id, including optionals going from a value to
    // absent.
    const std::vector<std::function<void(SyncPair &)>> changes = {
        [](SyncPair &p) { p.paused = true; },
        [](SyncPair &p) { p.partnerName = u"Other"_s; },
        [](SyncPair &p) { p.excludes.append(u"x"_s); },
        [](SyncPair &p) { p.lastSyncedUnix.reset(); },
        [](SyncPair &p) { p.boundByPartner.reset(); },
        [](SyncPair &p) { p.grantState = GrantState::Declined; },
    };
    for (std::size_t i = 0; i < changes.size(); ++i) {
        SCOPED_TRACE(i);
        SyncPair changed = base;
        changes[i](changed);
        EXPECT_EQ(changed.id, base.id);
        EXPECT_NE(changed, base);
        // The set finds duplicates by hash and then by equality, so two entries show that pairs of
        // one id are not merged.
        EXPECT_EQ(QSet<SyncPair>({ base, changed }).size(), 2);
    }
    // Equal values must hash alike, or lookups in a QSet or QHash would miss them.
    EXPECT_EQ(qHash(base), qHash(SyncPair(base)));
}

TEST(SyncPairTest, ProposedPairWaitsForItsGrantAndNeverPropagatesDeletesTwoWay)
{
    // asked is the wish passed to proposed(), and propagates is what the pair ends up with. For
    // TwoWay a wish of true still gives false; AToB keeps its true and BToA its false.
    struct Case {
        SyncDirection direction;
        bool asked;
        bool propagates;
    };
    for (const Case c : { Case { SyncDirection::TwoWay, true, false },
             Case { SyncDirection::AToB, true, true },
             Case { SyncDirection::BToA, false, false } }) {
        SCOPED_TRACE(rawValue(c.direction).toStdString());
        const SyncPair pair = SyncPair::proposed(u"peer"_s, u"Mac"_s, u"/home/u/a/b"_s, c.direction, c.asked, 1700);
        EXPECT_EQ(pair.propagateDeletes, c.propagates);
        // The proposing side is side A whatever the direction, so the direction alone decides who
        // sends.
        EXPECT_TRUE(pair.localIsSideA);
        EXPECT_EQ(pair.grantState, GrantState::Requested);
        EXPECT_EQ(pair.boundByPartner, false);
        // Not paused, yet inactive, because the request is still waiting for an answer.
        EXPECT_FALSE(pair.isActive());
        EXPECT_EQ(pair.excludes, SyncPair::defaultExcludes());
        // The partner's folder is not known at this point; a grant supplies it.
        EXPECT_TRUE(pair.remoteRoot.isEmpty());
        EXPECT_EQ(pair.approvedAtUnix, 1700);
        // The canonical upper-case 8-4-4-4-12 form.
        EXPECT_TRUE(QRegularExpression(u"^[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$"_s).match(pair.id).hasMatch())
            << pair.id.toStdString();
    }
}

TEST(SyncPairTest, EachSideSeesItsOwnFlow)
{
    const ShareRequest request = *ShareRequest::fromJson(fullRequest());
    // The request asks for twoWay but the grant passes AToB, and the pair follows the grant.
    const SyncPair sideB = SyncPair::granted(request, u"/home/u/Shared/site"_s, SyncDirection::AToB, 1800);
    EXPECT_FALSE(sideB.localIsSideA);
    // AToB means that side A sends, and the granting side is B, so it receives.
    EXPECT_EQ(sideB.localFlow(), SyncPair::Flow::Receives);
    // Both sides keep the same id, which lets later messages name the pair.
    EXPECT_EQ(sideB.id, request.pairID);
    EXPECT_EQ(sideB.remoteRoot, request.sourceRoot);
    // The one time passed in, 1800, fills both fields.
    EXPECT_EQ(sideB.grantedAtUnix, sideB.approvedAtUnix);
    EXPECT_EQ(sideB.boundByPartner, true);
    EXPECT_TRUE(sideB.isActive());

    SyncPair sideA = SyncPair::proposed(u"peer"_s, u"Mac"_s, u"/home/u/site"_s, SyncDirection::AToB, false, 1700);
    EXPECT_EQ(sideA.localFlow(), SyncPair::Flow::Sends);
    // The same pair with just the direction changed: localFlow() is worked out from the current
    // direction and side, not stored when the pair is made.
    sideA.direction = SyncDirection::BToA;
    EXPECT_EQ(sideA.localFlow(), SyncPair::Flow::Receives);
    sideA.direction = SyncDirection::TwoWay;
    EXPECT_EQ(sideA.localFlow(), SyncPair::Flow::Both);
}

TEST(SyncPairTest, RawTextsConvertExactly)
{
    // Texts are matched with letter case, and an unknown one gives no value instead of a default.
    EXPECT_EQ(syncDirectionFromRaw(u"twoWay"_s), SyncDirection::TwoWay);
    EXPECT_FALSE(syncDirectionFromRaw(u"twoway"_s));
    EXPECT_FALSE(syncDirectionFromRaw(u"both"_s));
    EXPECT_EQ(grantStateFromRaw(u"declined"_s), GrantState::Declined);
    EXPECT_EQ(conflictPolicyFromRaw(u"newestWins"_s), ConflictPolicy::NewestWins);
    // Fixes both the raw texts and the order of kAllSyncDirections, so a reordered or extended
    // list fails here.
    QStringList order;
    for (SyncDirection direction : kAllSyncDirections)
        order << rawValue(direction);
    EXPECT_EQ(order, (QStringList { u"aToB"_s, u"bToA"_s, u"twoWay"_s }));
}

// reads tells whether the edited request should still be accepted.
struct RequestCase {
    const char *name;
    std::function<void(nlohmann::json &)> edit;
    bool reads;
};

TEST(ShareRequestTest, EveryKeyIsRequired)
{
    // A request has no optional keys, so a null or missing one fails it, unlike the last four keys
    // of a pair.
    const RequestCase cases[] = {
        { "complete", [](nlohmann::json &) {}, true },
        { "missing createdUnix", [](nlohmann::json &o) { o.erase("createdUnix"); }, false },
        { "sizeBytes given as text", [](nlohmann::json &o) { o["sizeBytes"] = "12"; }, false },
        { "direction in another case", [](nlohmann::json &o) { o["direction"] = "TwoWay"; }, false },
        { "excludes not a list", [](nlohmann::json &o) { o["excludes"] = "*.tmp"; }, false },
        { "propagateDeletes null", [](nlohmann::json &o) { o["propagateDeletes"] = nullptr; }, false },
    };
    for (const RequestCase &c : cases) {
        SCOPED_TRACE(c.name);
        nlohmann::json object = fullRequest();
        c.edit(object);
        const std::optional<ShareRequest> request = ShareRequest::fromJson(object);
        // Stops the test on a mismatch, so the code below sees a missing request just in the cases
        // that expect one.
        ASSERT_EQ(request.has_value(), c.reads);
        if (!request)
            continue;
        EXPECT_EQ(request->sizeBytes, 9007199254740993LL);
        const nlohmann::ordered_json written = request->toJson();
        // Equals the number of keys in the complete request, so none is left out or added when
        // writing.
        EXPECT_EQ(written.size(), 11u);
        EXPECT_EQ(ShareRequest::fromJson(nlohmann::json::parse(written.dump())), request);
    }
}

} // namespace
