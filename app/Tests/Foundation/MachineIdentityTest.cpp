/*
 * Checks the machine fingerprint, the app-specific UUID and the table of machine facts, mostly
 * against small files that each test writes itself. The fixture turns bare file names into a
 * MachineInfo::Sources inside a temporary directory, and the tests hand that to the functions
 * under test. Expected digests come from sha256sum and openssl run through bash, so a mistake in
 * the C++ hashing is not repeated in the expectation. The locale tests steer environment variables
 * instead, and two checks read the running system's own files.
 */
#include "Foundation/MachineIdentity.h"

#include <cstdlib>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "Platform/MachineInfo.h"
#include "Support/QtPrinters.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TempHome.h"

#include <utime.h>

using namespace Qt::StringLiterals;

namespace
{

// What the fingerprint must be, computed by coreutils from the same files.
QString fingerprintBySha256sum(const QString &machineIdFile, const QString &setupFile)
{
    // The shell's $(cat) drops trailing line feeds, so a file holding just "\n" counts as empty
    // and keeps the substitute id. date -r prints the file's modification time, not its content.
    // printf adds no line feed, so the digest covers exactly id, bar and date, for example
    // "abc|no-install-date".
    const QString script = u"id=no-hw-uuid; date=no-install-date\n"
                           "if [ -e \"$1\" ] && [ -n \"$(cat \"$1\")\" ]; then id=$(cat \"$1\"); fi\n"
                           "if [ -e \"$2\" ]; then date=$(date -u -r \"$2\" +%Y-%m-%dT%H:%M:%SZ); fi\n"
                           "printf '%s|%s' \"$id\" \"$date\" | sha256sum | cut -d' ' -f1"_s;
    QProcess bash;
    // With bash -c the first argument after the script becomes $0, so a filler "bash" stands there
    // and the two paths arrive as $1 and $2.
    bash.start(u"/bin/bash"_s, { u"-c"_s, script, u"bash"_s, machineIdFile, setupFile });
    bash.waitForFinished();
    // trimmed() takes off the line feed that cut prints. If bash gives no output the result is the
    // bare prefix, which cannot equal a full fingerprint, so the comparison fails instead of
    // passing unnoticed.
    return u"vl1:"_s + QString::fromLatin1(bash.readAllStandardOutput()).trimmed();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    // The file is closed, and its buffer written out, when it goes out of scope, so callers can
    // read the bytes back as soon as this returns. A failed ASSERT leaves just this helper; the
    // calling test records the failure and carries on.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

class MachineIdentityTest : public ::testing::Test
{
protected:
    QString path(const QString &name) const
    {
        return m_dir.filePath(name);
    }
    // The model and system files have fixed names, so a test supplies them by writing
    // "product_name" or "os-release" into the directory, and leaves them absent by not writing
    // them.
    MachineInfo::Sources sources(const QString &machineId, const QString &setup) const
    {
        return { path(machineId), path(setup), path(u"product_name"_s), { path(u"os-release"_s) } };
    }

    TempHome m_home;
    QTemporaryDir m_dir;
};

TEST_F(MachineIdentityTest, SystemFingerprintIsTheDigestOfMachineIdAndItsDate)
{
    const QString fingerprint = MachineIdentity::machineFingerprint();
    // Four characters of "vl1:" plus the 64 hex digits of a SHA-256 digest.
    EXPECT_EQ(fingerprint.size(), 68);
    EXPECT_TRUE(QRegularExpression(u"^vl1:[0-9a-f]{64}$"_s).match(fingerprint).hasMatch()) << fingerprint.toStdString();
    EXPECT_EQ(MachineIdentity::machineFingerprint(), fingerprint);
    // One file serves both roles: its content is the id and its modification time is the date.
    EXPECT_EQ(fingerprint, fingerprintBySha256sum(u"/etc/machine-id"_s, u"/etc/machine-id"_s));
}

TEST_F(MachineIdentityTest, DigestIsOverTheIdExactlyAsWritten)
{
    // Upper case and inner spaces are kept; only the one final line feed goes.
    writeFile(path(u"machine-id"_s), "3D1219C7 c4c5404aaa1f6d2a48adfda4\n");
    // Writing the file sets its modification time to now, so the fixed time has to be applied
    // after writeFile. The two numbers are the access and the modification time; the date is taken
    // from the second.
    struct utimbuf times {
        1680674828, 1680674828
    }; // 2023-04-05T06:07:08Z
    ASSERT_EQ(::utime(QFile::encodeName(path(u"machine-id"_s)).constData(), &times), 0);
    const MachineInfo::Sources s = sources(u"machine-id"_s, u"machine-id"_s);
    EXPECT_EQ(MachineInfo::platformUUID(s), u"3D1219C7 c4c5404aaa1f6d2a48adfda4"_s);
    EXPECT_EQ(MachineInfo::setupDoneDate(s), u"2023-04-05T06:07:08Z"_s);
    EXPECT_EQ(
        MachineIdentity::fingerprintFrom(s), fingerprintBySha256sum(path(u"machine-id"_s), path(u"machine-id"_s)));
}

TEST_F(MachineIdentityTest, MissingFactsTakeTheirSubstituteTexts)
{
    writeFile(path(u"empty-id"_s), "");
    writeFile(path(u"newline-only-id"_s), "\n");
    writeFile(path(u"id"_s), "abc\n");
    // hashedText is the text before hashing. The names "missing" and "missing-too" are not
    // written, so those rows cover absent files, while the empty and line-feed-only files exist
    // but hold no id. The last row shows that each half is substituted on its own: the id "abc"
    // stays although the date is missing.
    const struct {
        const char *name;
        QString machineId;
        QString setup;
        QString hashedText;
    } cases[] = {
        { "NoIdNoDate", u"missing"_s, u"missing-too"_s, u"no-hw-uuid|no-install-date"_s },
        { "EmptyId", u"empty-id"_s, u"missing"_s, u"no-hw-uuid|no-install-date"_s },
        { "LineFeedOnlyId", u"newline-only-id"_s, u"missing"_s, u"no-hw-uuid|no-install-date"_s },
        { "NoSetupFile", u"id"_s, u"missing"_s, u"abc|no-install-date"_s },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const MachineInfo::Sources s = sources(c.machineId, c.setup);
        const QString expected = u"vl1:"_s
            + QString::fromLatin1(QCryptographicHash::hash(c.hashedText.toUtf8(), QCryptographicHash::Sha256).toHex());
        // The first expectation pins the literal substitute texts and the bar between them; the
        // second shows that the shell helper used by the other tests follows the same rules.
        EXPECT_EQ(MachineIdentity::fingerprintFrom(s), expected);
        EXPECT_EQ(MachineIdentity::fingerprintFrom(s), fingerprintBySha256sum(path(c.machineId), path(c.setup)));
    }
}

// HMAC-SHA-256 of "com.velmora.app" keyed by the machine id, by the openssl program, in the
// upper-case UUID form with the version-4 and RFC 4122 variant bits.
QString appSpecificUUIDByOpenssl(const QString &machineId)
{
    // The machine id is the HMAC key and the app name the message, printed without a line feed
    // because that would change the digest. sed removes the label openssl prints before the
    // digest, and cut keeps 32 of the 64 hex digits, the 16 bytes a UUID holds.
    const QString script = u"printf %s com.velmora.app | openssl dgst -sha256 -hmac \"$1\" -hex | sed 's/.* //'"
                           " | cut -c1-32 | tr a-f A-F"_s;
    QProcess bash;
    bash.start(u"/bin/bash"_s, { u"-c"_s, script, u"bash"_s, machineId });
    bash.waitForFinished();
    QString hex = QString::fromLatin1(bash.readAllStandardOutput()).trimmed();
    // The lines below index into the string, so any other length has to stop here. The returned
    // text cannot match a UUID, so the caller's comparison fails with a readable reason.
    if (hex.size() != 32)
        return u"<openssl failed>"_s;
    // Digit 12 opens the third group, where a UUID carries its version.
    hex[12] = u'4';
    // Keeps the low two bits of the digit and forces the upper two to binary 10, so the result is
    // 8, 9, A or B. For example F is 15, & 3 gives 3, | 8 gives 11, which is B; 4 becomes 8.
    // QString::number writes lower-case digits, hence toUpper.
    hex[16] = QString::number((hex.mid(16, 1).toInt(nullptr, 16) & 0x3) | 0x8, 16).toUpper().at(0);
    return hex.left(8) + u'-' + hex.mid(8, 4) + u'-' + hex.mid(12, 4) + u'-' + hex.mid(16, 4) + u'-' + hex.mid(20);
}

TEST_F(MachineIdentityTest, TheAppSpecificIdentifierIsKeyedByTheMachineIdWithoutRevealingIt)
{
    writeFile(path(u"id"_s), "4f1e2d3c4b5a69788796a5b4c3d2e1f0\n");
    writeFile(path(u"other-id"_s), "0f1e2d3c4b5a69788796a5b4c3d2e1f0\n");
    writeFile(path(u"empty-id"_s), "");
    const std::optional<QString> uuid = MachineInfo::appSpecificUUID(sources(u"id"_s, u"missing"_s));
    ASSERT_TRUE(uuid.has_value());
    EXPECT_EQ(*uuid, appSpecificUUIDByOpenssl(u"4f1e2d3c4b5a69788796a5b4c3d2e1f0"_s));
    EXPECT_TRUE(QRegularExpression(u"^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$"_s)
                    .match(*uuid)
                    .hasMatch())
        << uuid->toStdString();
    // Hyphens and case are taken out first, so that the two could be equal if the id were merely
    // reformatted as a UUID.
    EXPECT_NE(QString(*uuid).remove(u'-').toLower(), u"4f1e2d3c4b5a69788796a5b4c3d2e1f0"_s);
    EXPECT_EQ(MachineInfo::appSpecificUUID(sources(u"id"_s, u"missing"_s)), uuid);
    // The two ids differ in their first digit alone, which is enough to give another identifier.
    EXPECT_NE(MachineInfo::appSpecificUUID(sources(u"other-id"_s, u"missing"_s)), uuid);
    // Without an id there is no key, so the result is empty. This differs from the fingerprint,
    // which puts a substitute text in its place.
    EXPECT_EQ(MachineInfo::appSpecificUUID(sources(u"missing"_s, u"missing"_s)), std::nullopt);
    EXPECT_EQ(MachineInfo::appSpecificUUID(sources(u"empty-id"_s, u"missing"_s)), std::nullopt);
}

TEST_F(MachineIdentityTest, MachineInfoReadsDmiAndOsRelease)
{
    // The blanks on both sides are there to be trimmed; the expected model below has none.
    writeFile(path(u"product_name"_s), "  ThinkPad X1 Carbon Gen 11 \n");
    writeFile(path(u"os-release"_s),
        "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n");
    // LC_ALL and LC_MESSAGES take precedence over LANG, so both are cleared to keep the host's
    // settings from deciding the region.
    ScopedEnvironment environment;
    environment.set("LANG", u"de_CH.UTF-8"_s);
    environment.unset("LC_ALL");
    environment.unset("LC_MESSAGES");
    const QMap<QString, QString> info = MachineIdentity::machineInfoFrom(sources(u"id"_s, u"id"_s));
    // QMap returns its keys sorted, so the expected list must stay in alphabetical order.
    EXPECT_EQ(info.keys(), (QStringList { u"app_version"_s, u"arch"_s, u"locale"_s, u"model"_s, u"os_version"_s }));
    EXPECT_EQ(info.value(u"model"_s), u"ThinkPad X1 Carbon Gen 11"_s);
    EXPECT_EQ(info.value(u"os_version"_s), u"Debian GNU/Linux 12 (bookworm)"_s);
    EXPECT_EQ(info.value(u"arch"_s), u"x86_64"_s);
    EXPECT_EQ(info.value(u"locale"_s), u"CH"_s);
    EXPECT_FALSE(info.value(u"app_version"_s).isEmpty());
}

TEST_F(MachineIdentityTest, MachineInfoSubstitutesWhatCannotBeRead)
{
    writeFile(path(u"os-release"_s), "ID=debian\n");
    ScopedEnvironment environment;
    environment.set("LANG", u"C"_s);
    environment.unset("LC_ALL");
    environment.unset("LC_MESSAGES");
    // A null array stands for no file at all, the second value for a file of blanks, the third for
    // one that starts with a zero byte. The explicit length 5 matters: built from the literal
    // alone, the array would stop at that zero byte and be empty.
    for (const QByteArray &dmi : { QByteArray(), QByteArray("   \n"), QByteArray("\0junk", 5) }) {
        SCOPED_TRACE(dmi.toStdString());
        // Removing the previous round's file first keeps the null case an absent file, wherever it
        // stands in the list.
        QFile::remove(path(u"product_name"_s));
        if (!dmi.isNull())
            writeFile(path(u"product_name"_s), dmi);
        const QMap<QString, QString> info = MachineIdentity::machineInfoFrom(sources(u"id"_s, u"id"_s));
        EXPECT_EQ(info.value(u"model"_s), u"Unknown"_s);
        EXPECT_EQ(info.value(u"locale"_s), u"??"_s);
        // Without PRETTY_NAME the kernel's name and version still describe the system.
        EXPECT_TRUE(info.value(u"os_version"_s).startsWith(u"linux "_s)) << info.value(u"os_version"_s).toStdString();
    }
}

TEST(MachineInfoUptime, TheFirstFigureOfTheUptimeFile)
{
    struct Case {
        const char *name;
        QByteArray text;
        std::optional<double> seconds;
    };
    // Only the first figure counts, so the second one on the line is ignored and a missing final
    // line feed does no harm. Empty text, words and negative numbers give no value instead of
    // zero.
    const Case cases[] = {
        { "AsTheKernelWritesIt", "350735.47 234388.90\n", 350735.47 },
        { "WholeSeconds", "12 3", 12.0 },
        { "Empty", "", std::nullopt },
        { "NotANumber", "up 3 days\n", std::nullopt },
        { "Negative", "-4.0 1.0\n", std::nullopt },
    };
    QTemporaryDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MachineInfo::Sources sources;
        // The case name doubles as the file name, so each round reads a file of its own.
        sources.uptimeFile = dir.filePath(QString::fromLatin1(c.name));
        QFile file(sources.uptimeFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.text);
        // Closing writes out the buffered text; uptimeSeconds opens the file by path and might
        // otherwise find it empty.
        file.close();
        EXPECT_EQ(MachineInfo::uptimeSeconds(sources), c.seconds);
    }
    MachineInfo::Sources missing;
    missing.uptimeFile = dir.filePath(u"missing"_s);
    EXPECT_EQ(MachineInfo::uptimeSeconds(missing), std::nullopt);
    // This machine's own figure.
    EXPECT_GT(MachineInfo::uptimeSeconds(MachineInfo::systemSources()).value_or(0), 0.0);
}

TEST(MachineInfoLocale, RegionOfLocaleNames)
{
    // The region is what follows the underscore, up to a "." or "@", in upper case: "sr_RS@latin"
    // gives RS and "fr_ca" gives CA. Digits are accepted, as in 419. A name without an underscore
    // has no region.
    const struct {
        const char *name;
        std::optional<QString> region;
    } cases[] = {
        { "en_US.UTF-8", u"US"_s },
        { "de_CH", u"CH"_s },
        { "sr_RS@latin", u"RS"_s },
        { "es_419.UTF-8", u"419"_s },
        { "fr_ca", u"CA"_s },
        { "C", std::nullopt },
        { "C.UTF-8", std::nullopt },
        { "POSIX", std::nullopt },
        { "en", std::nullopt },
        { "", std::nullopt },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MachineInfo::regionOfLocaleName(QString::fromLatin1(c.name)), c.region);
    }
}

TEST(MachineInfoLocale, LcAllWinsOverLang)
{
    TempHome home;
    ScopedEnvironment environment;
    environment.set("LANG", u"en_US.UTF-8"_s);
    // Cleared so that removing LC_ALL further down falls through to LANG. The second answer also
    // shows that the environment is read again on each call.
    environment.unset("LC_MESSAGES");
    environment.set("LC_ALL", u"pt_BR.UTF-8"_s);
    EXPECT_EQ(MachineInfo::localeRegion(), u"BR"_s);
    environment.unset("LC_ALL");
    EXPECT_EQ(MachineInfo::localeRegion(), u"US"_s);
}

} // namespace
