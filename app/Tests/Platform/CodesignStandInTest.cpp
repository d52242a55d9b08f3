/*
 * Runs the tool that PlatformTools gives for Tool::Codesign as a child process and checks its exit
 * status and output when it signs, displays and verifies bundles. The fixture class supplies a
 * temporary home, bundle options and signing identities. A test builds bundles there, signs them
 * through FixtureApp or the tool, may alter them, and then reads the result through codesign() and
 * lines(). A bundle has to be signed before its files are altered, since the seal is what the
 * alteration is measured against.
 */
#include <unistd.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>

#include "Platform/PlatformTools.h"
#include "Platform/PropertyList.h"
#include "Support/FixtureApp.h"
#include "Support/TempHome.h"
#include "Support/TestCa.h"
#include "Support/TreeFiles.h"

using namespace Qt::StringLiterals;

namespace
{

// What one run of the tool gave. A status of -1 means it did not start or did not finish in time,
// and -2 that it crashed, so neither can pass for the exit code 1 of a refusal. The output stays
// as bytes because it may be a property list to parse.
struct CodesignRun {
    int status = -1;
    QByteArray out;
    QString err;
};

CodesignRun codesign(const QStringList &args)
{
    QProcess process;
    process.start(PlatformTools::path(Tool::Codesign), args);
    CodesignRun run;
    // This is also false when the program cannot be started. The defaults are then returned, and
    // the process object ends a child that is still running as it is destroyed.
    if (!process.waitForFinished(60000))
        return run;
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    run.out = process.readAllStandardOutput();
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// Gives what follows the prefix on each matching line, in the order of the text: "Authority=A" and
// "Authority=B" give A, B. Comparing the whole list therefore checks the number of such lines and
// their order too.
QStringList lines(const QString &text, const QString &prefix)
{
    QStringList found;
    for (const QString &line : text.split(u'\n'))
        if (line.startsWith(prefix))
            found << line.mid(prefix.size());
    return found;
}

// GoogleTest makes a new object of this class for each test, so bundles and identities are not
// carried from one test to the next.
class CodesignStandInTest : public ::testing::Test
{
protected:
    // The identifier follows from the name, "Adhoc" giving "com.example.adhoc". The framework is
    // there so that signing and verifying have nested code to deal with.
    FixtureApp::Options options(const QString &name) const
    {
        FixtureApp::Options o;
        o.name = name;
        o.identifier = u"com.example."_s + name.toLower();
        o.withFramework = true;
        o.extraInfo = { { u"NSCameraUsageDescription"_s, u"To see you."_s } };
        return o;
    }
    // Writes a new identity file and returns its path. The names run from the leaf to the root.
    QString identity(const QStringList &names, const QString &team)
    {
        // The counter goes up before it is used, giving identity-1.pem, then identity-2.pem, so
        // two identities in one test do not overwrite each other.
        const QString path = m_home.file(u"identity-"_s + QString::number(++m_identities) + u".pem"_s);
        // An ASSERT would not compile here, as it returns without a value from a function that has
        // to return one.
        EXPECT_TRUE(TestCa::writeSigningIdentity(path, names, team));
        return path;
    }

    TempHome m_home;
    int m_identities = 0;
};

// One fixture unsigned, one signed ad hoc, one with an identity of chosen names and
// entitlements: what -dv and the entitlements display give for each.
TEST_F(CodesignStandInTest, DisplaysEachWayOfSigning)
{
    const FixtureApp unsigned_(m_home.path(), options(u"Unsigned"_s));
    const FixtureApp adhoc(m_home.path(), options(u"Adhoc"_s));
    const FixtureApp signed_(m_home.path(), options(u"Signed"_s));
    ASSERT_TRUE(unsigned_.isValid() && adhoc.isValid() && signed_.isValid());
    QString error;
    // "-" in place of an identity asks for an ad hoc signature.
    ASSERT_TRUE(adhoc.sign(u"-"_s, {}, &error)) << error.toStdString();
    // The order matters, since the Authority lines are compared with this same list. The quotation
    // marks in the first name must come out unchanged.
    const QStringList chain { u"Developer ID Application: Example \"Corp\" (TEAM123456)"_s,
        u"Developer ID Certification Authority"_s,
        u"Velmora Test Root"_s };
    const QVariantMap entitlements { { u"com.apple.security.device.camera"_s, true },
        { u"com.apple.security.application-groups"_s, QVariantList { u"group.example"_s } } };
    ASSERT_TRUE(signed_.sign(identity(chain, u"TEAM123456"_s), entitlements, &error)) << error.toStdString();

    const CodesignRun none = codesign({ u"-dv"_s, u"--verbose=2"_s, unsigned_.path() });
    EXPECT_EQ(none.status, 1);
    // The whole error text is compared, so nothing else may be printed for an unsigned bundle.
    EXPECT_EQ(none.err, unsigned_.path() + u": code object is not signed at all\n"_s);

    const CodesignRun ad = codesign({ u"-dv"_s, u"--verbose=2"_s, adhoc.path() });
    EXPECT_EQ(ad.status, 0) << ad.err.toStdString();
    // The description goes to standard error; standard output is kept for the entitlements asked
    // for further down.
    EXPECT_TRUE(ad.out.isEmpty());
    EXPECT_EQ(lines(ad.err, u"Identifier="_s), QStringList { u"com.example.adhoc"_s });
    EXPECT_EQ(lines(ad.err, u"Signature="_s), QStringList { u"adhoc"_s });
    EXPECT_TRUE(lines(ad.err, u"Authority="_s).isEmpty());
    EXPECT_EQ(lines(ad.err, u"TeamIdentifier="_s), QStringList { u"not set"_s });
    EXPECT_EQ(lines(ad.err, u"Executable="_s), QStringList { adhoc.executablePath() });

    const CodesignRun full = codesign({ u"-dv"_s, u"--verbose=2"_s, signed_.path() });
    EXPECT_EQ(full.status, 0) << full.err.toStdString();
    EXPECT_EQ(lines(full.err, u"Identifier="_s), QStringList { u"com.example.signed"_s });
    EXPECT_EQ(lines(full.err, u"Authority="_s), chain);
    EXPECT_EQ(lines(full.err, u"TeamIdentifier="_s), QStringList { u"TEAM123456"_s });
    // The Signature line marks the ad hoc case. A bundle signed with an identity shows its
    // Authority lines instead.
    EXPECT_TRUE(lines(full.err, u"Signature="_s).isEmpty());

    const CodesignRun sealed = codesign({ u"-d"_s, u"--entitlements"_s, u"-"_s, u"--xml"_s, signed_.path() });
    EXPECT_EQ(sealed.status, 0) << sealed.err.toStdString();
    const auto parsed = PropertyList::parse(sealed.out);
    ASSERT_TRUE(parsed.ok()) << sealed.out.toStdString();
    // Comparing the parsed maps leaves the layout and key order of the XML open.
    EXPECT_EQ(parsed.value().toMap(), entitlements);
    const CodesignRun noEntitlements = codesign({ u"-d"_s, u"--entitlements"_s, u"-"_s, u"--xml"_s, adhoc.path() });
    // Signed without entitlements is a success with no output, whereas the unsigned bundle below
    // gives status 1, so the two can be told apart.
    EXPECT_EQ(noEntitlements.status, 0);
    EXPECT_TRUE(noEntitlements.out.isEmpty());
    EXPECT_EQ(codesign({ u"-d"_s, u"--entitlements"_s, u"-"_s, u"--xml"_s, unsigned_.path() }).status, 1);

    // A signed bundle is not signed again unless forced.
    const CodesignRun again = codesign({ u"--sign"_s, u"-"_s, adhoc.path() });
    // The bundle was signed near the start of this test, so this second attempt without a force
    // option is refused.
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(again.err, adhoc.path() + u": is already signed\n"_s);
}

// --verify passes on a signed bundle and on its cp -a copy, and fails, with one line, after each
// kind of change: a byte, a removed or added file, a changed link, a change inside the nested
// framework, a signature taken from another bundle, changed entitlements, a damaged seal.
TEST_F(CodesignStandInTest, VerifyFindsEveryChange)
{
    const FixtureApp master(m_home.path(), options(u"Master"_s));
    const FixtureApp other(m_home.path(), options(u"Other"_s));
    ASSERT_TRUE(master.isValid() && other.isValid());
    // Both bundles are signed with the same identity. The signature taken from the other one must
    // then fail because of what it covers, not because of who signed.
    const QString id = identity({ u"Leaf"_s, u"Middle"_s, u"Root"_s }, u"TEAM"_s);
    QString error;
    ASSERT_TRUE(master.sign(id, { { u"com.apple.security.device.camera"_s, true } }, &error)) << error.toStdString();
    ASSERT_TRUE(other.sign(id, {}, &error)) << error.toStdString();
    const QString framework = u"/Contents/Frameworks/Master Core.framework"_s;

    // Each row alters one copy of the signed bundle. The change returns false if it could not be
    // made, so a row cannot go on with an untouched copy. The reason is a part of the expected
    // message, not all of it.
    const struct {
        const char *name;
        std::function<bool(const QString &)> change;
        int status;
        const char *reason;
    } cases[] = {
        { "intact", [](const QString &) { return true; }, 0, "" },
        { "changed byte",
            [](const QString &b) {
                QFile f(b + u"/Contents/Resources/fixture.conf"_s);
                if (!f.open(QIODevice::ReadWrite))
                    return false;
                QByteArray bytes = f.readAll();
                // Flipping the lowest bit always gives a different byte and leaves the length
                // alone, so comparing file sizes would not find it.
                bytes[0] = bytes[0] ^ 1;
                // Reading moved the position to the end of the file; without the seek the bytes
                // would be appended instead of replacing the old ones.
                return f.seek(0) && f.write(bytes) == bytes.size();
            },
            1,
            "file modified: Resources/fixture.conf" },
        { "removed file",
            [](const QString &b) { return QFile::remove(b + u"/Contents/Info.plist"_s); },
            1,
            "file missing: Info.plist" },
        { "added file",
            [](const QString &b) { return TreeFiles::writeFile(b + u"/Contents/Resources/extra.txt"_s, "new"); },
            1,
            "file added: Resources/extra.txt" },
        { "changed link",
            [&](const QString &b) {
                // The old link is removed first because a link cannot be created under a name that
                // is taken. The new one points to B.
                const QString link = b + framework + u"/Versions/Current"_s;
                return QFile::remove(link) && TreeFiles::makeLink(u"B"_s, link);
            },
            1,
            "" },
        { "nested framework",
            [&](const QString &b) {
                // The altered file belongs to the framework, and the outer bundle reports it as
                // nested code.
                return TreeFiles::writeFile(b + framework + u"/Versions/A/Master Core"_s, "patched framework code");
            },
            1,
            "nested code" },
        { "swapped signature",
            [&](const QString &b) {
                // The old signature has to go first, since QFile::copy does not overwrite an
                // existing file.
                const QString cms = b + u"/Contents/_CodeSignature/CodeSignature"_s;
                return QFile::remove(cms)
                    && QFile::copy(other.path() + u"/Contents/_CodeSignature/CodeSignature"_s, cms);
            },
            1,
            "invalid signature" },
        { "changed entitlements",
            [](const QString &b) {
                // The new text is a well-formed property list, so it is the difference from the
                // signed entitlements that must be noticed, not a parse error.
                return TreeFiles::writeFile(b + u"/Contents/_CodeSignature/Entitlements.plist"_s,
                    PropertyList::serialize(
                        QVariantMap { { u"com.apple.security.cs.disable-library-validation"_s, true } },
                        PropertyList::Format::Xml));
            },
            1,
            "entitlements modified" },
        { "damaged seal",
            [](const QString &b) {
                return TreeFiles::writeFile(
                    b + u"/Contents/_CodeSignature/CodeResources"_s, "garbage\x01<plist><dict>");
            },
            1,
            "invalid signature" },
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Every case gets a folder of its own, copy-1, copy-2 and so on, so the bundle keeps the
        // name Master.app and no change reaches another case.
        const QString copy = m_home.file(u"copy-"_s + QString::number(++n) + u"/Master.app"_s);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(copy).absolutePath()));
        // The -a option copies links as links and keeps modes and times. Without it the
        // framework's links could become files and the intact case would differ from what was
        // sealed.
        ASSERT_TRUE(TreeFiles::run(u"cp"_s, { u"-a"_s, master.path(), copy }));
        ASSERT_TRUE(c.change(copy));
        const CodesignRun run = codesign({ u"--verify"_s, u"--deep"_s, u"--strict"_s, copy });
        EXPECT_EQ(run.status, c.status) << run.err.toStdString();
        if (c.status != 0) {
            // One newline means one line of error text, and it must name the copy that was
            // verified.
            EXPECT_EQ(run.err.count(u'\n'), 1) << run.err.toStdString();
            EXPECT_TRUE(run.err.startsWith(copy + u": "_s)) << run.err.toStdString();
            EXPECT_TRUE(run.err.contains(QString::fromLatin1(c.reason))) << run.err.toStdString();
        } else {
            EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
        }
    }
    // The original is verified after all the changes have been made to its copies. With -v a
    // success prints two lines, where the intact case above printed none.
    const CodesignRun verbose = codesign({ u"--verify"_s, u"-v"_s, master.path() });
    EXPECT_EQ(verbose.status, 0);
    EXPECT_EQ(verbose.err,
        master.path() + u": valid on disk\n"_s + master.path() + u": satisfies its Designated Requirement\n"_s);
}

// File names here are bytes: a name and a link target that are not UTF-8, and a '%' (the
// escape of the seal's text), are sealed as they are; a change to such a file is found.
TEST_F(CodesignStandInTest, NamesThatAreNotUtf8AreSealedByteForByte)
{
    const FixtureApp app(m_home.path(), options(u"Odd"_s));
    ASSERT_TRUE(app.isValid());
    // The path is built as bytes because a name with the single byte E9 is not valid UTF-8 and
    // could be altered by going through a QString.
    const QByteArray resources = QFile::encodeName(app.path()) + "/Contents/Resources/";
    // If the name were unescaped by mistake, "%41" would turn into "A" and the file would not be
    // found under its sealed name.
    const QByteArray odd = resources + "caf\xe9 %41.txt";
    ASSERT_TRUE(TreeFiles::writeFile(odd, "latin-1 name"));
    // This name is the literal text "%E9", next to a file whose name holds the byte E9. The seal
    // has to keep the two apart.
    ASSERT_TRUE(TreeFiles::writeFile(resources + "%E9.txt", "the escape's look-alike"));
    // The link is made with the system call so that the byte FF reaches the file system as it is.
    // Its target need not exist.
    ASSERT_EQ(::symlink("fixture\xff.conf", (resources + "link").constData()), 0);
    QString error;
    ASSERT_TRUE(app.sign(u"-"_s, {}, &error)) << error.toStdString();
    const CodesignRun intact = codesign({ u"--verify"_s, u"--deep"_s, u"--strict"_s, app.path() });
    // Passing here shows that the names written into the seal are read back as the same bytes.
    EXPECT_EQ(intact.status, 0) << intact.err.toStdString();

    ASSERT_TRUE(TreeFiles::writeFile(odd, "changed"));
    const CodesignRun changed = codesign({ u"--verify"_s, u"--deep"_s, u"--strict"_s, app.path() });
    EXPECT_EQ(changed.status, 1);
    // The comparison stops at "caf" because the next byte is not valid UTF-8 and does not survive
    // the conversion of the error text to a QString.
    EXPECT_TRUE(changed.err.contains(u"file modified: Resources/caf"_s)) << changed.err.toStdString();
}

// A link leading out of the bundle passes a plain verify and fails a strict one; bad
// arguments and identities are refused with one line and leave no signature behind.
TEST_F(CodesignStandInTest, RefusesEscapingLinksAndBadInput)
{
    const FixtureApp app(m_home.path(), options(u"Leaky"_s));
    ASSERT_TRUE(app.isValid());
    // From Contents/Resources, the first two steps up reach Contents and the bundle itself; the
    // third already leaves the bundle.
    ASSERT_TRUE(TreeFiles::makeLink(u"../../../../etc"_s, app.path() + u"/Contents/Resources/etc"_s));
    ASSERT_TRUE(app.sign());
    EXPECT_EQ(codesign({ u"--verify"_s, app.path() }).status, 0);
    const CodesignRun strict = codesign({ u"--verify"_s, u"--strict"_s, app.path() });
    EXPECT_EQ(strict.status, 1);
    EXPECT_TRUE(strict.err.contains(u"invalid destination for symbolic link in bundle (Resources/etc)"_s));

    // The dash, the space and the quotation marks put an awkward name through the refusals and, at
    // the end, through a signing that must succeed.
    const FixtureApp fresh(m_home.path(), options(u"-Dash \"q\""_s));
    ASSERT_TRUE(fresh.isValid());
    ASSERT_TRUE(TreeFiles::writeFile(m_home.file(u"bad-entitlements.plist"_s), "<plist><array/></plist>"));
    // In turn: an identity that does not exist, entitlements that are an array, an unsupported
    // option, a missing bundle, two missing paths with a line break in them, and --sign with
    // nothing after it. The line breaks must not split the error into two lines.
    const QList<QStringList> bad {
        { u"--sign"_s, m_home.file(u"no-such-identity.pem"_s), fresh.path() },
        { u"--sign"_s, u"-"_s, u"--entitlements"_s, m_home.file(u"bad-entitlements.plist"_s), fresh.path() },
        { u"--sign"_s, u"-"_s, u"--options"_s, u"runtime"_s, fresh.path() },
        { u"--verify"_s, m_home.file(u"missing.app"_s) },
        { u"--verify"_s, m_home.file(u"missing\nline.app"_s) },
        { u"-dv"_s, m_home.file(u"missing\nline.app"_s) },
        { u"--sign"_s },
    };
    for (const QStringList &args : bad) {
        SCOPED_TRACE(args.join(u' ').toStdString());
        const CodesignRun run = codesign(args);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err.count(u'\n'), 1) << run.err.toStdString();
        // Checked after every refusal. The bundle must stay unsigned, or the signing at the end
        // would fail as a repeated one.
        EXPECT_FALSE(QFileInfo::exists(fresh.path() + u"/Contents/_CodeSignature"_s));
    }
    // A damaged Info.plist, or one that is no dictionary, is not sealed.
    for (const QByteArray &info :
        { QByteArray("bplist00\xff\xff not a list"), QByteArray("<plist><array/></plist>") }) {
        SCOPED_TRACE(info.toStdString());
        FixtureApp::Options damagedOptions = options(u"Damaged"_s);
        damagedOptions.rawInfoPlist = info;
        // The two texts are 21 and 23 bytes long, so the folders are damaged-21 and damaged-23 and
        // the bundles of the same name do not meet.
        const QString folder = m_home.file(u"damaged-"_s + QString::number(info.size()));
        ASSERT_TRUE(QDir().mkpath(folder));
        const FixtureApp damaged(folder, damagedOptions);
        // The fixture counts as valid although its Info.plist is damaged, so the refusal below is
        // the tool's own.
        ASSERT_TRUE(damaged.isValid());
        const CodesignRun run = codesign({ u"--sign"_s, u"-"_s, u"--deep"_s, damaged.path() });
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err.count(u'\n'), 1) << run.err.toStdString();
        EXPECT_TRUE(run.err.startsWith(damaged.path() + u": bundle format unrecognized"_s)) << run.err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(damaged.path() + u"/Contents/_CodeSignature"_s));
    }
    // The same bundle that took part in the refused runs can now be signed, so neither its name
    // nor its content was the cause. "--" ends the options, and what follows is taken as a path.
    EXPECT_EQ(codesign({ u"--sign"_s, u"-"_s, u"--"_s, fresh.path() }).status, 0);
    EXPECT_EQ(codesign({ u"--verify"_s, u"--deep"_s, u"--strict"_s, u"--"_s, fresh.path() }).status, 0);
}

} // namespace
