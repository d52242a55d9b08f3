#include "Platform/PropertyList.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSize>
#include <QTemporaryDir>
#include <QVariantMap>

#include "Platform/PlatformPaths.h"
#include "Platform/SystemLog.h"
#include "Support/TempHome.h"

using namespace Qt::StringLiterals;

namespace
{

QByteArray wrap(const QByteArray &body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">\n"
        + body + "\n</plist>\n";
}

TEST(PropertyListTest, ReadsEveryValueKind)
{
    const auto result = PropertyList::parse(wrap(R"(<dict>
        <key>Label</key><string>com.velmora.service</string>
        <key>Escaped</key><string>a &amp; b &lt;c&gt; "d" 'e' $f `g`</string>
        <key>Empty</key><string/>
        <key>Count</key><integer>-42</integer>
        <key>Big</key><integer>9007199254740993</integer>
        <key>Ratio</key><real>0.25</real>
        <key>RunAtLoad</key><false/>
        <key>KeepAlive</key><true/>
        <key>When</key><date>2024-05-01T12:30:00Z</date>
        <key>Blob</key><data>
            aGVs
            bG8=
        </data>
        <key>ProgramArguments</key><array><string>/bin/bash</string><string>watch</string><array/></array>
        <key>EnvironmentVariables</key><dict><key>PATH</key><string>/usr/bin</string></dict>
    </dict>)"));
    ASSERT_TRUE(result.ok());
    const QVariantMap map = result.value().toMap();
    EXPECT_EQ(map.value(u"Label"_s).toString(), u"com.velmora.service"_s);
    EXPECT_EQ(map.value(u"Escaped"_s).toString(), u"a & b <c> \"d\" 'e' $f `g`"_s);
    EXPECT_EQ(map.value(u"Empty"_s).typeId(), QMetaType::QString);
    EXPECT_EQ(map.value(u"Count"_s).toLongLong(), -42);
    EXPECT_EQ(map.value(u"Big"_s).toLongLong(), 9007199254740993LL);
    EXPECT_DOUBLE_EQ(map.value(u"Ratio"_s).toDouble(), 0.25);
    EXPECT_EQ(map.value(u"RunAtLoad"_s).typeId(), QMetaType::Bool);
    EXPECT_FALSE(map.value(u"RunAtLoad"_s).toBool());
    EXPECT_TRUE(map.value(u"KeepAlive"_s).toBool());
    EXPECT_EQ(map.value(u"When"_s).toDateTime(), QDateTime(QDate(2024, 5, 1), QTime(12, 30), Qt::UTC));
    EXPECT_EQ(map.value(u"Blob"_s).toByteArray(), "hello");
    const QVariantList args = map.value(u"ProgramArguments"_s).toList();
    ASSERT_EQ(args.size(), 3);
    EXPECT_EQ(args.at(1).toString(), u"watch"_s);
    EXPECT_TRUE(args.at(2).toList().isEmpty());
    EXPECT_EQ(map.value(u"EnvironmentVariables"_s).toMap().value(u"PATH"_s).toString(), u"/usr/bin"_s);
}

struct MalformedCase {
    const char *name;
    QByteArray text;
    const char *reason; // part of the logged one-line reason
    friend void PrintTo(const MalformedCase &c, std::ostream *os)
    {
        *os << c.name;
    }
};

class PropertyListMalformedTest : public testing::TestWithParam<MalformedCase>
{
};

TEST_P(PropertyListMalformedTest, IsRefusedWithAReason)
{
    const MalformedCase &c = GetParam();
    SystemLog::Capture log;
    const auto result = PropertyList::parse(c.text);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), PropertyListError::Malformed);
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_FALSE(log.lines().at(0).contains(u'\n'));
    EXPECT_TRUE(log.contains(QString::fromUtf8(c.reason))) << log.lines().at(0).toStdString();
}

const MalformedCase kMalformed[] = {
    { "Empty", "", "no element found" },
    { "NotXml", "Label = com.velmora.service;", "syntax error" },
    { "Unclosed", wrap("<dict><key>Label</key><string>x</string>"), "mismatched tag" },
    { "NoPlistRoot", "<dict><key>a</key><string>b</string></dict>", "not <plist>" },
    { "EmptyPlist", wrap(""), "holds no value" },
    { "TwoRootValues", wrap("<string>a</string><string>b</string>"), "more than one value" },
    { "KeyWithoutValue", wrap("<dict><key>Label</key></dict>"), "has no value" },
    { "TwoKeysInARow", wrap("<dict><key>a</key><key>b</key><string>c</string></dict>"), "has no value" },
    { "ValueWithoutKey", wrap("<dict><string>x</string></dict>"), "without a key" },
    { "DuplicateKey", wrap("<dict><key>a</key><true/><key>a</key><false/></dict>"), "duplicate key" },
    { "KeyInArray", wrap("<array><key>a</key></array>"), "inside an array" },
    { "UnknownElement", wrap("<dict><key>a</key><bool>1</bool></dict>"), "unknown element <bool>" },
    { "ElementInString", wrap("<string>a<string>b</string></string>"), "holds text" },
    { "TextInDict", wrap("<dict>stray<key>a</key><true/></dict>"), "unexpected text" },
    { "BadInteger", wrap("<integer>12abc</integer>"), "not an integer" },
    { "IntegerOverflow", wrap("<integer>99999999999999999999</integer>"), "not an integer" },
    { "BadReal", wrap("<real>one</real>"), "not a number" },
    { "BadDate", wrap("<date>yesterday</date>"), "not a date" },
    { "BadData", wrap("<data>!!!</data>"), "not base64" },
    { "EntityDeclaration",
        "<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY a \"aaaa\">]><plist><string>&a;</string></plist>",
        "entity declarations" },
};

INSTANTIATE_TEST_SUITE_P(Cases,
    PropertyListMalformedTest,
    testing::ValuesIn(kMalformed),
    [](const testing::TestParamInfo<MalformedCase> &info) { return std::string(info.param.name); });

TEST(PropertyListTest, UnreadableFilesAreToldApartFromMalformedOnes)
{
    TempHome home;
    SystemLog::Capture log;
    for (const QString &path : { home.file(u"missing.plist"_s), home.path() }) {
        SCOPED_TRACE(path.toStdString());
        const auto result = PropertyList::readFile(path);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), PropertyListError::Unreadable);
    }
    EXPECT_TRUE(log.contains(u"No such file or directory"_s));
    EXPECT_TRUE(log.contains(u"Is a directory"_s));

    QFile file(home.file(u"bad.plist"_s));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(wrap("<dict><key>a</key></dict>"));
    file.close();
    const auto result = PropertyList::readFile(file.fileName());
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), PropertyListError::Malformed);
}

TEST(PropertyListTest, ReadsTheBundlesInfoPlist)
{
    const auto result = PropertyList::readFile(PlatformPaths::infoPlistPath());
    ASSERT_TRUE(result.ok()) << PlatformPaths::infoPlistPath().toStdString();
    const QVariantMap info = result.value().toMap();
    EXPECT_EQ(info.value(u"CFBundleExecutable"_s).toString(), u"Velmora"_s);
    EXPECT_EQ(info.value(u"CFBundleIdentifier"_s).toString(), u"com.velmora.app"_s);
    EXPECT_TRUE(info.value(u"LSUIElement"_s).toBool());
    EXPECT_TRUE(
        QFileInfo(PlatformPaths::macOSPath() + u"/"_s + info.value(u"CFBundleExecutable"_s).toString()).isExecutable());
}

// Every kind, with text that XML must escape and a string that is not plain ASCII.
QVariantMap everyKind()
{
    return QVariantMap {
        { u"CFBundleIdentifier"_s, u"com.example.\"quoted\" & <odd>"_s },
        { u"Name"_s, u"Caf\u00e9 \u2013 \U0001F600"_s },
        { u"Count"_s, QVariant::fromValue<qint64>(-42) },
        { u"Big"_s, QVariant::fromValue<qint64>(9007199254740993LL) },
        { u"Ratio"_s, 0.25 },
        { u"On"_s, true },
        { u"Off"_s, false },
        { u"When"_s, QDateTime(QDate(2024, 5, 1), QTime(12, 30), Qt::UTC) },
        { u"Blob"_s, QByteArray("\0\x01\xff" "bytes", 8) },
        { u"List"_s, QVariantList { u"a"_s, QVariant::fromValue<qint64>(1), QVariantList {} } },
        { u"Nested"_s, QVariantMap { { u"Key"_s, u"value"_s }, { u"Empty"_s, QVariantMap {} } } },
    };
}

// Runs Debian's plistutil on the file; its output file, empty when it failed.
QByteArray plistutil(const QString &input, const QString &format)
{
    const QString output = input + u"."_s + format;
    QProcess process;
    process.start(u"plistutil"_s, { u"-i"_s, input, u"-o"_s, output, u"-f"_s, format });
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        return {};
    QFile file(output);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Both forms we write read back to the same values, and so does what plistutil makes of them
// in the other form: our binary lists are real binary lists, our XML real XML.
TEST(PropertyListTest, BinaryAndXmlListsRoundTripThroughPlistutil)
{
    TempHome home;
    const QVariantMap expected = everyKind();
    for (const auto &[format, other] : { std::pair { PropertyList::Format::Binary, u"xml"_s },
             std::pair { PropertyList::Format::Xml, u"bin"_s } }) {
        SCOPED_TRACE(other.toStdString());
        const QString path = home.file(u"Info-"_s + other + u".plist"_s);
        ASSERT_TRUE(PropertyList::writeFile(path, expected, format));
        QFile written(path);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        EXPECT_EQ(written.readAll().startsWith("bplist00"), format == PropertyList::Format::Binary);

        const auto ours = PropertyList::readFile(path);
        ASSERT_TRUE(ours.ok());
        EXPECT_EQ(ours.value().toMap(), expected);

        const QByteArray converted = plistutil(path, other);
        ASSERT_FALSE(converted.isEmpty()) << "plistutil could not read our list";
        EXPECT_EQ(converted.startsWith("bplist00"), format == PropertyList::Format::Xml);
        const auto theirs = PropertyList::parse(converted);
        ASSERT_TRUE(theirs.ok());
        EXPECT_EQ(theirs.value().toMap(), expected);
    }
}

// Damaged binary lists: the header alone, a cut-off list, a trailer pointing past the end,
// random bytes after the header. Each is refused as malformed, never a crash.
TEST(PropertyListTest, DamagedBinaryListsAreRefused)
{
    const QByteArray good = PropertyList::serialize(everyKind(), PropertyList::Format::Binary);
    ASSERT_TRUE(good.startsWith("bplist00"));
    QByteArray badTrailer = good;
    for (qsizetype i = badTrailer.size() - 8; i < badTrailer.size(); ++i)
        badTrailer[i] = '\xff';
    QByteArray noise("bplist00");
    for (int i = 0; i < 4096; ++i)
        noise.append(static_cast<char>((i * 7919) & 0xff));
    for (const QByteArray &bytes : { QByteArray("bplist00"), good.left(good.size() / 2), badTrailer, noise }) {
        SCOPED_TRACE(bytes.size());
        const auto result = PropertyList::parse(bytes);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), PropertyListError::Malformed);
    }
}

// A value with no list kind writes nothing, and no file.
TEST(PropertyListTest, AValueWithNoListKindIsNotWritten)
{
    TempHome home;
    const QVariantMap bad { { u"Size"_s, QSize(1, 2) } };
    EXPECT_TRUE(PropertyList::serialize(bad, PropertyList::Format::Xml).isEmpty());
    EXPECT_FALSE(PropertyList::writeFile(home.file(u"bad.plist"_s), bad, PropertyList::Format::Binary));
    EXPECT_FALSE(QFile::exists(home.file(u"bad.plist"_s)));
}

} // namespace
