// Bundle versions read from fixture bundles (XML and binary lists, damaged, empty, oversized
// and missing ones, a missing executable) and the summary text of every combination.
#include "AppRelocation/BundleVersionInfo.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "Platform/DateTimeFormatter.h"
#include "Support/FixtureApp.h"
#include "Support/TreeFiles.h"

using namespace Qt::StringLiterals;

namespace
{

TEST(BundleVersionInfoTest, SummaryOfEachCombination)
{
    const QDateTime mtime = QDateTime::fromSecsSinceEpoch(1714564800, Qt::UTC);
    const QLocale locale(QLocale::English, QLocale::UnitedStates);
    const QString date =
        DateTimeFormatter { DateTimeFormatter::Style::Medium, DateTimeFormatter::Style::Short }.string(mtime, locale);
    struct Case {
        const char *name;
        BundleVersionInfo info;
        QString expected;
    };
    const Case cases[] = {
        { "VersionAndBuild", { u"2.4.1"_s, u"1187"_s, mtime }, u"v2.4.1 (1187)"_s },
        { "BuildSameAsVersion", { u"2.4.1"_s, u"2.4.1"_s, std::nullopt }, u"v2.4.1"_s },
        { "VersionOnly", { u"2.4.1"_s, std::nullopt, std::nullopt }, u"v2.4.1"_s },
        { "BuildOnly", { std::nullopt, u"1187"_s, mtime }, u"(1187)"_s },
        { "DateOnly", { std::nullopt, std::nullopt, mtime }, u"mtime "_s + date },
        { "Nothing", {}, u"unknown version"_s },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.info.summary(locale), c.expected);
    }
    EXPECT_TRUE(
        date.startsWith(u"May 1, 2024"_s) || date.startsWith(u"Apr 30, 2024"_s) || date.startsWith(u"May 2, 2024"_s))
        << date.toStdString();
}

TEST(BundleVersionInfoTest, ReadFromRealBundles)
{
    QTemporaryDir dir;
    const auto make = [&dir](const QString &name, FixtureApp::Options options) {
        options.name = name;
        return FixtureApp(dir.path(), options);
    };
    FixtureApp::Options plain;
    plain.shortVersion = u"2.4.1"_s;
    plain.version = u"1187"_s;
    FixtureApp xml = make(u"Xml"_s, plain);
    FixtureApp::Options binary = plain;
    binary.infoFormat = PropertyList::Format::Binary;
    FixtureApp bin = make(u"Binary"_s, binary);
    FixtureApp::Options noExecutable = plain;
    noExecutable.executable = u"Elsewhere"_s;
    FixtureApp missingProgram = make(u"MissingProgram"_s, noExecutable);
    FixtureApp::Options wrongTypes;
    wrongTypes.extraInfo = { { u"CFBundleShortVersionString"_s, 3 }, { u"CFBundleVersion"_s, true } };
    FixtureApp wrong = make(u"WrongTypes"_s, wrongTypes);
    FixtureApp::Options garbage;
    garbage.rawInfoPlist = QByteArray("<plist><dict><key>CFBundleVersion");
    FixtureApp damaged = make(u"Damaged"_s, garbage);
    FixtureApp::Options empty;
    empty.rawInfoPlist = QByteArray();
    FixtureApp emptyList = make(u"Empty"_s, empty);
    FixtureApp::Options array;
    array.rawInfoPlist =
        QByteArray("<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>x</string></array></plist>");
    FixtureApp notDict = make(u"NotDictionary"_s, array);
    FixtureApp::Options huge;
    huge.rawInfoPlist =
        QByteArray(
            "<?xml version=\"1.0\"?><plist "
            "version=\"1.0\"><dict><key>CFBundleShortVersionString</key><string>9</string><key>Pad</key><string>")
        + QByteArray(1 << 20, 'p') + QByteArray("</string></dict></plist>");
    FixtureApp oversized = make(u"Oversized"_s, huge);
    for (const FixtureApp *app : { &xml, &bin, &missingProgram, &wrong, &damaged, &emptyList, &notDict, &oversized })
        ASSERT_TRUE(app->isValid());
    ASSERT_TRUE(TreeFiles::run(u"rm"_s, { u"-f"_s, missingProgram.path() + u"/Contents/MacOS/Elsewhere"_s }));
    ASSERT_TRUE(TreeFiles::makeFolder(dir.path() + u"/NoList.app/Contents/MacOS"_s));
    ASSERT_TRUE(TreeFiles::setModified(xml.executablePath(), 1714564800));

    struct Case {
        const char *name;
        QString bundle;
        std::optional<QString> version;
        std::optional<QString> build;
        bool hasDate;
        QString summary;
    };
    const Case cases[] = {
        { "Xml", xml.path(), u"2.4.1"_s, u"1187"_s, true, u"v2.4.1 (1187)"_s },
        { "Binary", bin.path(), u"2.4.1"_s, u"1187"_s, true, u"v2.4.1 (1187)"_s },
        { "MissingExecutable", missingProgram.path(), u"2.4.1"_s, u"1187"_s, false, u"v2.4.1 (1187)"_s },
        { "WrongTypes", wrong.path(), std::nullopt, std::nullopt, true, {} },
        { "Damaged", damaged.path(), std::nullopt, std::nullopt, false, u"unknown version"_s },
        { "Empty", emptyList.path(), std::nullopt, std::nullopt, false, u"unknown version"_s },
        { "NotDictionary", notDict.path(), std::nullopt, std::nullopt, false, u"unknown version"_s },
        { "Oversized", oversized.path(), std::nullopt, std::nullopt, false, u"unknown version"_s },
        { "NoInfoPlist", dir.path() + u"/NoList.app"_s, std::nullopt, std::nullopt, false, u"unknown version"_s },
        { "Missing", dir.path() + u"/Gone.app"_s, std::nullopt, std::nullopt, false, u"unknown version"_s },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const BundleVersionInfo info = BundleVersionInfo::read(c.bundle);
        EXPECT_EQ(info.version, c.version);
        EXPECT_EQ(info.build, c.build);
        EXPECT_EQ(info.executableModifiedAt.has_value(), c.hasDate);
        if (!c.summary.isEmpty()) {
            EXPECT_EQ(info.summary(), c.summary);
        }
    }
    EXPECT_EQ(
        BundleVersionInfo::read(xml.path()).executableModifiedAt, QDateTime::fromSecsSinceEpoch(1714564800, Qt::UTC));
    EXPECT_TRUE(BundleVersionInfo::read(wrong.path()).summary().startsWith(u"mtime "_s));
}

} // namespace
