// Privacy permissions of real fixture bundles: the usage keys of their Info.plists (XML and
// binary, and lists that are damaged, huge or not files at all) and the entitlements the
// codesign stand-in seals into their signatures; then a codesign that hangs and one that
// prints more than a pipe holds, through the tool override.
#include "AppCatalogue/TCCEntitlement.h"

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include "Platform/PlatformTools.h"
#include "Support/FixtureApp.h"
#include "Support/TempHome.h"
#include "Support/TreeFiles.h"

using namespace Qt::StringLiterals;

namespace
{

using Source = TCCEntitlement::Source;

// The entry expected for a usage key in an Info.plist; `name` is the display name the key should
// be given.
TCCEntitlement fromPlist(const QString &key, const QString &name)
{
    return { key, name, Source::InfoPlistUsageDescription };
}

// The same for a key sealed in the signature. Only the source differs, and it takes part in the
// comparison.
TCCEntitlement fromSignature(const QString &key, const QString &name)
{
    return { key, name, Source::CodesignEntitlement };
}

// Lets a result be compared whatever its order. A set also swallows repeats, so where these matter
// the size of the list has to be checked too.
QSet<TCCEntitlement> asSet(const std::vector<TCCEntitlement> &list)
{
    return QSet<TCCEntitlement>(list.cbegin(), list.cend());
}

// `name` labels the case in a failure and becomes the last part of the test's name, so it has to
// be unique and made of letters, digits and underscores.
struct InfoCase {
    const char *name;
    FixtureApp::Options options;
    QSet<TCCEntitlement> expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of a dump
// of the struct's bytes.
void PrintTo(const InfoCase &c, std::ostream *os)
{
    *os << c.name;
}

std::vector<InfoCase> infoCases()
{
    const QByteArray xmlHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">";
    // A known key counts by being there, whatever its value: an empty text, a number, a list or a
    // boolean. Two keys may share one display name and stay two entries, as the File Provider pair
    // does. The match is exact, so a longer key or one in lower case gives nothing. In
    // ArrayAtTheTop the list is valid but the key is only a text in an array; lists that can't be
    // parsed give an empty result, not an error.
    return {
        { "EmptyDescriptionStillCounts",
            { .extraInfo = { { u"NSCameraUsageDescription"_s, QString() } } },
            { fromPlist(u"NSCameraUsageDescription"_s, u"Camera"_s) } },
        { "AnyValueCountsInABinaryList",
            { .extraInfo = { { u"NSMicrophoneUsageDescription"_s, qint64(5) },
                  { u"NSLocationWhenInUseUsageDescription"_s, QVariantList { u"x"_s } },
                  { u"NSFileProviderDomainUsageDescription"_s, true },
                  { u"NSFileProviderPresenceUsageDescription"_s, u"p"_s } },
                .infoFormat = PropertyList::Format::Binary },
            { fromPlist(u"NSMicrophoneUsageDescription"_s, u"Microphone"_s),
                fromPlist(u"NSLocationWhenInUseUsageDescription"_s, u"Location"_s),
                fromPlist(u"NSFileProviderDomainUsageDescription"_s, u"File Provider"_s),
                fromPlist(u"NSFileProviderPresenceUsageDescription"_s, u"File Provider"_s) } },
        { "KeysOutsideTheTableDoNotCount",
            { .extraInfo = { { u"NSCameraUsageDescriptionX"_s, u"x"_s },
                  { u"nscamerausagedescription"_s, u"x"_s },
                  { u"NSAppTransportSecurity"_s, QVariantMap {} } } },
            {} },
        { "ArrayAtTheTop",
            { .rawInfoPlist = xmlHead + "<array><string>NSCameraUsageDescription</string></array></plist>" },
            {} },
        { "TruncatedList", { .rawInfoPlist = xmlHead + "<dict><key>NSCameraUsageDescription</key><string>Cam" }, {} },
        { "BinaryGarbage", { .rawInfoPlist = QByteArray("bplist00\xff\xfe\x01\x02\x03garbage", 22) }, {} },
    };
}

class InfoPlistTest : public testing::TestWithParam<InfoCase>
{
protected:
    TempHome m_home;
};

TEST_P(InfoPlistTest, UsageKeysOfTheInfoPlist)
{
    const InfoCase &c = GetParam();
    const FixtureApp app(m_home.path(), c.options);
    ASSERT_TRUE(app.isValid());
    // Compared as sets, since the order in which the keys are reported is left open.
    EXPECT_EQ(asSet(TCCEntitlement::fromInfoPlist(app.path())), c.expected);
}

// The lambda puts the case's name at the end of the test's name in place of an index, as in
// Lists/InfoPlistTest.UsageKeysOfTheInfoPlist/TruncatedList, so a single case can be picked with a
// filter.
INSTANTIATE_TEST_SUITE_P(
    Lists, InfoPlistTest, testing::ValuesIn(infoCases()), [](const testing::TestParamInfo<InfoCase> &info) {
        return std::string(info.param.name);
    });

class TCCEntitlementTest : public testing::Test
{
protected:
    // A bundle whose Info.plist is replaced by `how`.
    QString bundleWithInfoPlist(const QString &name, const std::function<bool(const QByteArray &)> &how)
    {
        const FixtureApp app(m_home.path(), FixtureApp::Options { .name = name });
        // EXPECT and not ASSERT, here and below: a fatal assertion needs a function that returns
        // void, and this one returns the path.
        EXPECT_TRUE(app.isValid());
        const QByteArray info = QFile::encodeName(app.infoPlistPath());
        // The good list has to go first, as mkfifo fails on a path that exists. For the missing
        // list this removal is all there is to do, so its callback just returns true.
        EXPECT_TRUE(QFile::remove(app.infoPlistPath()));
        EXPECT_TRUE(how(info));
        return app.path();
    }

    TempHome m_home;
};

TEST_F(TCCEntitlementTest, AFifoMissingOrHugeInfoPlistGivesNothingWithoutBlocking)
{
    // Opening a FIFO for reading waits until someone opens it for writing, and nobody does here. A
    // reader that opened the path like a plain file would hang the test.
    const QString fifo =
        bundleWithInfoPlist(u"Fifo"_s, [](const QByteArray &path) { return ::mkfifo(path.constData(), 0644) == 0; });
    EXPECT_TRUE(TCCEntitlement::fromInfoPlist(fifo).empty());
    const QString missing = bundleWithInfoPlist(u"Missing"_s, [](const QByteArray &) { return true; });
    EXPECT_TRUE(TCCEntitlement::fromInfoPlist(missing).empty());
    // Past the reader's 64 MiB, sparse so nothing is written: refused before it is read.
    const QString huge = bundleWithInfoPlist(u"Huge"_s, [](const QByteArray &path) {
        // The camera key stands right at the start, so a reader that took just the beginning of
        // the file would have something to find. truncate then stretches the file to 65 MiB, one
        // more than the limit.
        const QByteArray head = "<?xml version=\"1.0\"?><plist><dict><key>NSCameraUsageDescription</key><string>";
        return TreeFiles::writeFile(path, head) && ::truncate(path.constData(), off_t(65) * 1024 * 1024) == 0;
    });
    EXPECT_TRUE(TCCEntitlement::fromInfoPlist(huge).empty());
}

// `expected` holds the entries key by key, `joined` the line shown for them, so a case can have
// more entries than names. `joined` has to end in a zero, by which fromUtf16 finds its length.
struct SignedCase {
    const char *name;
    QVariantMap entitlements;
    QSet<TCCEntitlement> expected;
    const char16_t *joined;
};

void PrintTo(const SignedCase &c, std::ostream *os)
{
    *os << c.name;
}

std::vector<SignedCase> signedCases()
{
    // Only a boolean false means that an entitlement isn't held. Any other value counts, even the
    // number 0 of the debugger key. get-task-allow is true and still absent from the expected set,
    // so a key the table doesn't know is left out. The joined line is sorted by name and not by
    // key: Debugger, Downloads folder, Network.
    return {
        { "FalseBooleanDoesNotCount",
            { { u"com.apple.security.app-sandbox"_s, false }, { u"com.apple.security.cs.allow-jit"_s, false } },
            {},
            u"" },
        { "TrueBooleanCounts",
            { { u"com.apple.security.app-sandbox"_s, true } },
            { fromSignature(u"com.apple.security.app-sandbox"_s, u"Sandbox (sandboxed app)"_s) },
            u"Sandbox (sandboxed app)" },
        { "BothMicrophoneKeysNamedOnce",
            { { u"com.apple.security.device.microphone"_s, true },
                { u"com.apple.security.device.audio-input"_s, true } },
            { fromSignature(u"com.apple.security.device.microphone"_s, u"Microphone"_s),
                fromSignature(u"com.apple.security.device.audio-input"_s, u"Microphone"_s) },
            u"Microphone" },
        { "OtherValueTypesCount",
            { { u"com.apple.security.network.client"_s, QVariantList { u"a"_s } },
                { u"com.apple.security.files.downloads.read-write"_s, u"yes"_s },
                { u"com.apple.security.cs.debugger"_s, qint64(0) },
                { u"com.apple.security.get-task-allow"_s, true } },
            { fromSignature(u"com.apple.security.network.client"_s, u"Network (outbound)"_s),
                fromSignature(u"com.apple.security.files.downloads.read-write"_s, u"Downloads folder (read/write)"_s),
                fromSignature(u"com.apple.security.cs.debugger"_s, u"Debugger"_s) },
            u"Debugger, Downloads folder (read/write), Network (outbound)" },
        { "SignedWithoutEntitlements", {}, {}, u"" },
    };
}

class SignedBundleTest : public testing::TestWithParam<SignedCase>
{
protected:
    TempHome m_home;
};

TEST_P(SignedBundleTest, EntitlementsOfTheSignature)
{
    const SignedCase &c = GetParam();
    const FixtureApp app(m_home.path(), FixtureApp::Options { .name = u"Signed"_s });
    ASSERT_TRUE(app.isValid());
    QString error;
    // "-" asks codesign for an ad-hoc signature, which needs no certificate. The entitlements go
    // in with the signature, so the bundle has to be signed before they are read.
    ASSERT_TRUE(app.sign(u"-"_s, c.entitlements, &error)) << error.toStdString();
    const std::vector<TCCEntitlement> found = TCCEntitlement::fromCodesign(app.path());
    EXPECT_EQ(asSet(found), c.expected);
    // The set comparison above would hide an entry reported twice; the count shows it.
    EXPECT_EQ(found.size(), std::size_t(c.expected.size()));
    // The two microphone keys are two entries but give the single word "Microphone".
    EXPECT_EQ(TCCEntitlementSummary { found }.joinedDisplayNames(), QString::fromUtf16(c.joined));
}

INSTANTIATE_TEST_SUITE_P(
    Signatures, SignedBundleTest, testing::ValuesIn(signedCases()), [](const testing::TestParamInfo<SignedCase> &info) {
        return std::string(info.param.name);
    });

TEST_F(TCCEntitlementTest, AnUnsignedBundleKeepsItsInfoPlistEntries)
{
    const FixtureApp app(m_home.path(),
        FixtureApp::Options { .name = u"Unsigned"_s, .extraInfo = { { u"NSContactsUsageDescription"_s, u"c"_s } } });
    ASSERT_TRUE(app.isValid());
    // No signature means no entitlements; it is not an error, and the Info.plist is read
    // independently of it.
    EXPECT_TRUE(TCCEntitlement::fromCodesign(app.path()).empty());
    EXPECT_EQ(TCCEntitlement::fromInfoPlist(app.path()),
        std::vector { fromPlist(u"NSContactsUsageDescription"_s, u"Contacts"_s) });
}

TEST_F(TCCEntitlementTest, TheCameraInBothSourcesStaysOncePerSource)
{
    const FixtureApp app(m_home.path(),
        FixtureApp::Options { .name = u"Both"_s, .extraInfo = { { u"NSCameraUsageDescription"_s, u"scan"_s } } });
    ASSERT_TRUE(app.isValid());
    ASSERT_TRUE(app.sign(u"-"_s, { { u"com.apple.security.device.camera"_s, true } }));
    std::vector<TCCEntitlement> all = TCCEntitlement::fromInfoPlist(app.path());
    for (TCCEntitlement &signed_ : TCCEntitlement::fromCodesign(app.path()))
        all.push_back(signed_);
    // Read twice over, as a careless caller might: the repeats go, one per source stays.
    const std::vector<TCCEntitlement> twice = [&] {
        // Works on a copy, because inserting a vector's own range into itself is undefined: its
        // iterators may be invalidated as it grows.
        std::vector<TCCEntitlement> doubled = all;
        doubled.insert(doubled.end(), all.cbegin(), all.cend());
        return doubled;
    }();
    const std::vector<TCCEntitlement> kept = TCCEntitlement::deduplicated(twice);
    // Plist, signature, plist, signature goes in, and the first two come out in their order. The
    // comparison is of lists, so the order counts here.
    EXPECT_EQ(kept,
        (std::vector { fromPlist(u"NSCameraUsageDescription"_s, u"Camera"_s),
            fromSignature(u"com.apple.security.device.camera"_s, u"Camera"_s) }));
    // Both entries are kept, but they share a display name, which the summary gives once.
    EXPECT_EQ(TCCEntitlementSummary { kept }.joinedDisplayNames(), u"Camera"_s);
}

TEST(TCCEntitlementSummaryTest, NamesAreSortedJoinedAndEmptyForNone)
{
    // Four entries with three names, not in alphabetical order: the two Location keys fold into
    // one and Camera moves to the front.
    const TCCEntitlementSummary summary { { fromPlist(u"NSLocationUsageDescription"_s, u"Location"_s),
        fromSignature(u"com.apple.security.device.camera"_s, u"Camera"_s),
        fromPlist(u"NSMicrophoneUsageDescription"_s, u"Microphone"_s),
        fromPlist(u"NSLocationAlwaysUsageDescription"_s, u"Location"_s) } };
    EXPECT_EQ(summary.joinedDisplayNames(), u"Camera, Location, Microphone"_s);
    EXPECT_EQ(TCCEntitlementSummary {}.joinedDisplayNames(), QString());
}

TEST(TCCEntitlementJsonTest, SourcesRoundTripAndNewerOnesReadAsUnknown)
{
    const TCCEntitlement camera = fromPlist(u"NSCameraUsageDescription"_s, u"Camera"_s);
    const nlohmann::json json = camera;
    // Compared as parsed JSON, so neither the order of the keys nor the spacing matters.
    EXPECT_EQ(json,
        nlohmann::json::parse(
            R"({"key":"NSCameraUsageDescription","displayName":"Camera","source":"infoPlistUsageDescription"})"));
    EXPECT_EQ(json.get<TCCEntitlement>(), camera);
    // A source text that isn't known must not cost the whole entry: it is read as Unknown, with
    // key and name kept. A source of the wrong type, such as the number 3 below, is an error and
    // throws.
    const auto decoded =
        nlohmann::json::parse(R"({"key":"k","displayName":"Some name","source":"mdmProfile"})").get<TCCEntitlement>();
    EXPECT_EQ(decoded, (TCCEntitlement { u"k"_s, u"Some name"_s, Source::Unknown }));
    EXPECT_THROW((void)nlohmann::json::parse(R"({"key":"k","displayName":"n","source":3})").get<TCCEntitlement>(),
        nlohmann::json::exception);
    EXPECT_EQ(TCCEntitlement::sourceFromRawValue(u"codesignEntitlement"_s), Source::CodesignEntitlement);
    // The lookup itself reports an unknown text as nullopt; turning that into Unknown is left to
    // the JSON reading.
    EXPECT_EQ(TCCEntitlement::sourceFromRawValue(u"mdmProfile"_s), std::nullopt);
}

// codesign replaced, through the tool override, by a script of the test's.
class CodesignOverrideTest : public testing::Test
{
protected:
    // The override holds for the whole process, so it is taken back in the destructor, which runs
    // even when a test ends at a fatal assertion. The home is a member and goes after this body,
    // so the override never outlives the script it points to.
    ~CodesignOverrideTest() override
    {
        PlatformTools::setToolPathForTesting(Tool::Codesign, std::nullopt);
    }

    void useCodesign(const QByteArray &script)
    {
        const QString program = m_home.file(u"codesign"_s);
        // The mode makes the script executable, which it has to be to run in place of codesign.
        ASSERT_TRUE(TreeFiles::writeFile(program, script, 0755));
        PlatformTools::setToolPathForTesting(Tool::Codesign, program);
    }

    TempHome m_home;
};

TEST_F(CodesignOverrideTest, AHangingCodesignIsKilledAfterItsLimitAndGivesNothing)
{
    // The script writes its shell's process ID here and then uses exec, which keeps that ID, so
    // the number in the file is that of the hanging sleep itself. The path stands in single quotes
    // in the script and so must not contain one.
    const QString pidFile = m_home.file(u"codesign.pid"_s);
    // Ignores the terminate request (sleep inherits that), so only the kill ends it.
    useCodesign("#!/bin/sh\necho $$ > '" + QFile::encodeName(pidFile) + "'\ntrap '' TERM\nexec sleep 60\n");
    const FixtureApp app(m_home.path(), FixtureApp::Options { .name = u"Stuck"_s });
    ASSERT_TRUE(app.isValid());
    QElapsedTimer timer;
    timer.start();
    const std::vector<TCCEntitlement> found = TCCEntitlement::fromCodesign(app.path());
    const qint64 elapsed = timer.elapsed();
    EXPECT_TRUE(found.empty());
    // At least the full limit of five seconds has to pass, so that a slow codesign isn't given up
    // early. The upper bound leaves three more for the terminate request, the kill and the start,
    // far below the 60 seconds of the sleep.
    EXPECT_GE(elapsed, 5000);
    EXPECT_LT(elapsed, 8000);
    QFile pid(pidFile);
    ASSERT_TRUE(pid.open(QIODevice::ReadOnly));
    const pid_t child = pid.readAll().trimmed().toInt();
    // toInt gives 0 for a text that isn't a number, and kill with 0 would address the test's own
    // process group instead of the child.
    ASSERT_GT(child, 0);
    // Signal 0 sends nothing and only asks whether the process exists. One that was killed but not
    // yet waited for would still be found, so ESRCH also shows that the child was reaped.
    EXPECT_EQ(::kill(child, 0), -1);
    EXPECT_EQ(errno, ESRCH) << "the stuck codesign is still there";
}

TEST_F(CodesignOverrideTest, OutputLargerThanAPipeIsReadWhole)
{
    // A megabyte of entitlements, the camera last, written in one go by a program that only
    // ends once all of it has been read.
    QVariantMap entitlements;
    QVariantList filler;
    // Each name is 18 characters and a number padded to 20 digits, 38 in all; with its string tags
    // that is at least 55 bytes, so 20000 of them pass a million.
    for (int i = 0; i < 20000; ++i)
        filler << u"com.example.group.%1"_s.arg(i, 20, 10, QChar(u'0'));
    // The map is sorted by key, and "application-groups" comes before "device.camera", so the
    // camera ends up behind all the filler. The groups key itself gives no entry in the result.
    entitlements.insert(u"com.apple.security.application-groups"_s, filler);
    entitlements.insert(u"com.apple.security.device.camera"_s, true);
    const QString list = m_home.file(u"entitlements.plist"_s);
    ASSERT_TRUE(PropertyList::writeFile(list, entitlements, PropertyList::Format::Xml));
    // Guards the premise: the output has to be far larger than the 64 KiB a Linux pipe holds by
    // default, or the test would pass without showing anything.
    ASSERT_GT(QFileInfo(list).size(), 512 * 1024);
    // cat ignores nothing of the list and blocks once the pipe is full, so a caller that waited
    // for the exit before reading would never see it end by itself.
    useCodesign("#!/bin/sh\nexec cat '" + QFile::encodeName(list) + "'\n");
    const FixtureApp app(m_home.path(), FixtureApp::Options { .name = u"Grouped"_s });
    ASSERT_TRUE(app.isValid());
    QElapsedTimer timer;
    timer.start();
    // Needs the output to its last lines: a list cut short would lose the camera entry.
    EXPECT_EQ(TCCEntitlement::fromCodesign(app.path()),
        std::vector { fromSignature(u"com.apple.security.device.camera"_s, u"Camera"_s) });
    // The limit seen in the hanging test: a run that got stuck on the pipe would take at least
    // this long.
    EXPECT_LT(timer.elapsed(), 5000) << "codesign was stalled on a full pipe until its limit";
}

} // namespace
