// move-dir against what a careless user or a race does: protected and own folders, a drive
// pulled before the copy, and two relocations of same-named folders at once.
#include <optional>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include "Service/ScriptFiles.h"
#include "Service/ScriptGate.h"
#include "Support/ScriptHarness.h"
#include "Support/QtPrinters.h"

using namespace Qt::StringLiterals;

namespace
{

// Relative paths and sizes of the files below a folder, sorted; the service's own files
// (its log and status, which every run writes) left out.
QStringList filesBelow(const QString &root, const QString &own)
{
    QStringList rows;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!path.startsWith(own + u'/'))
            rows << path.mid(root.size()) + u':' + QString::number(QFileInfo(path).size());
    }
    rows.sort();
    return rows;
}

// Which folder a path names, without following a link there.
struct FolderIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FolderIdentity &) const = default;
};

std::optional<FolderIdentity> folderIdentity(const QString &path)
{
    struct stat facts {
    };
    if (::lstat(QFile::encodeName(path).constData(), &facts) != 0 || !S_ISDIR(facts.st_mode))
        return std::nullopt;
    return FolderIdentity { facts.st_dev, facts.st_ino };
}

class MoveDirSafetyTest : public ScriptOnDriveTest
{
protected:
    void SetUp() override
    {
        ScriptOnDriveTest::SetUp();
        configure({});
    }
    QString relocated() const
    {
        return m_drive.path() + u"/VELM-Lab/Relocated"_s;
    }
    QString tree(const QString &relative, const QByteArray &tag, int files = 6)
    {
        const QString root = m_home.file(relative);
        for (int i = 0; i < files; ++i)
            ScriptFiles::write(root + u"/d%1/%2-%3.bin"_s.arg(i % 2).arg(QString::fromLatin1(tag)).arg(i), 1000 + i);
        return root;
    }
};

TEST_F(MoveDirSafetyTest, RefusesProtectedFoldersItsOwnFolderAndTheDrive)
{
    VELMORA_REQUIRE_DRIVE(m_drive);
    const QString onDrive = m_drive.path() + u"/VELM-Lab/Stuff"_s;
    ScriptFiles::write(onDrive + u"/a.bin"_s, 100);
    ASSERT_TRUE(QFile::link(m_drive.path(), m_home.file(u"drive-link"_s)));
    ScriptFiles::write(m_home.file(u".velmora/state/x"_s), 10);
    tree(u"parent/inner"_s, "p");
    struct Case {
        const char *name;
        QString path;
        QString message;
        // Other programs write below it (accounts, package tools): its files are theirs to
        // change meanwhile, so only what a move would do to the folder itself is compared.
        bool shared = false;
    };
    const Case cases[] = {
        { "home", m_home.path(), u"ERR: protected/system path: "_s },
        { "system", u"/etc"_s, u"ERR: protected/system path: "_s, true },
        { "own folder", m_home.file(u".velmora"_s), u"ERR: Velmora's own folder can't be relocated: "_s },
        { "inside own folder", m_home.file(u".velmora/state"_s), u"ERR: Velmora's own folder can't be relocated: "_s },
        { "on the drive through a link", m_home.file(u"drive-link/VELM-Lab/Stuff"_s),
            u"ERR: path is already on NVMe: "_s },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList before = c.shared ? QStringList() : filesBelow(c.path, m_script.velmoraDir());
        const std::optional<FolderIdentity> identity = folderIdentity(c.path);
        ASSERT_TRUE(identity);
        const auto r = m_script.run({ u"move-dir"_s, c.path });
        EXPECT_EQ(r.status, 2) << r.output.toStdString();
        EXPECT_TRUE(r.output.contains(c.message + c.path)) << r.output.toStdString();
        EXPECT_FALSE(QFileInfo(c.path).isSymLink());
        // Still the very folder it was: never parked, replaced or copied back.
        EXPECT_EQ(folderIdentity(c.path), identity);
        if (!c.shared)
            EXPECT_EQ(filesBelow(c.path, m_script.velmoraDir()), before);
        EXPECT_FALSE(QFileInfo::exists(c.path + u".tandrel-old"_s));
    }
    EXPECT_FALSE(QFileInfo::exists(relocated()));
    EXPECT_TRUE(m_script.readFile(m_script.velmoraDir() + u"/velmora.actions.tsv"_s).isEmpty());
}

TEST_F(MoveDirSafetyTest, ADrivePulledBeforeTheCopyLeavesTheOriginalAndNothingOnTheInternalDisk)
{
    VELMORA_REQUIRE_DRIVE(m_drive);
    const QString source = tree(u"appdata/Cache"_s, "c", 10);
    const QStringList before = filesBelow(source, m_script.velmoraDir());
    const ScriptGate gate(m_script, u"DU"_s, u"du"_s);
    QProcess move;
    m_script.start(move, { u"move-dir"_s, source });
    ASSERT_TRUE(gate.waitHeld()) << move.readAll().toStdString();
    ASSERT_TRUE(m_drive.unplug());
    gate.release();
    ASSERT_TRUE(move.waitForFinished(60000));
    const QString output = QString::fromUtf8(move.readAll());

    EXPECT_EQ(move.exitCode(), 3) << output.toStdString();
    EXPECT_TRUE(output.contains(u"ERR: NVMe not mounted at "_s + m_drive.path())) << output.toStdString();
    EXPECT_FALSE(output.contains(u"OK: relocated"_s));
    EXPECT_FALSE(QFileInfo(source).isSymLink());
    EXPECT_EQ(filesBelow(source, m_script.velmoraDir()), before);
    EXPECT_FALSE(QFileInfo::exists(source + u".tandrel-old"_s));
    EXPECT_TRUE(QDir(m_drive.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
        << "written under the bare mount point";
    ASSERT_TRUE(m_drive.replug());
    EXPECT_TRUE(QDir(relocated()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
}

// A path with "." or ".." parts names another folder than its last part: refused before any
// copy, whatever it resolves to.
TEST_F(MoveDirSafetyTest, APathWithDotPartsIsRefusedBeforeAnyCopy)
{
    VELMORA_REQUIRE_DRIVE(m_drive);
    const QString ok = tree(u"ok"_s, "o", 4);
    ScriptFiles::write(ok + u"/sub/s.bin"_s, 500);
    const QStringList before = filesBelow(ok, m_script.velmoraDir());
    for (const QString &path : { ok + u"/sub/.."_s, ok + u"/sub/../"_s, ok + u"/./sub"_s, ok + u"/sub/."_s }) {
        SCOPED_TRACE(path.toStdString());
        const auto r = m_script.run({ u"move-dir"_s, path });
        EXPECT_EQ(r.status, 2) << r.output.toStdString();
        EXPECT_TRUE(r.output.contains(u"ERR: the path has . or .. parts; give the folder's own path: "_s))
            << r.output.toStdString();
        EXPECT_FALSE(r.output.contains(u"Step 1/3"_s)) << r.output.toStdString();
    }
    EXPECT_FALSE(QFileInfo(ok).isSymLink());
    EXPECT_FALSE(QFileInfo(ok + u"/sub"_s).isSymLink());
    EXPECT_EQ(filesBelow(ok, m_script.velmoraDir()), before);
    EXPECT_TRUE(!QFileInfo::exists(relocated()) || QDir(relocated()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
}

// Doubled and trailing slashes name the folder itself: it is moved under its own name, never
// copied to a hidden one first.
TEST_F(MoveDirSafetyTest, DoubledSlashesNameTheFolderItself)
{
    VELMORA_REQUIRE_DRIVE(m_drive);
    const QString photos = tree(u"media/Photos"_s, "p", 4);
    const QStringList before = filesBelow(photos, m_script.velmoraDir());
    const QString spelled = m_home.file(u"media//Photos//"_s);
    const auto r = m_script.run({ u"move-dir"_s, spelled });
    EXPECT_EQ(r.status, 0) << r.output.toStdString();
    EXPECT_TRUE(r.output.contains(u"Target: "_s + relocated() + u"/Photos\n"_s)) << r.output.toStdString();
    EXPECT_TRUE(QFileInfo(photos).isSymLink());
    EXPECT_EQ(filesBelow(relocated() + u"/Photos"_s, m_script.velmoraDir()), before);
    EXPECT_EQ(QDir(relocated()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList { u"Photos"_s });
}

// A name too long to take the parked suffix is refused before anything is copied.
TEST_F(MoveDirSafetyTest, ANameWithNoRoomForTheParkedSuffixIsRefusedFirst)
{
    VELMORA_REQUIRE_DRIVE(m_drive);
    // 122 two-byte characters: 244 bytes, within the file system's 255 but not with ".tandrel-old".
    const QString source = tree(QString(122, QChar(0xe9)), "l", 4);
    const QStringList before = filesBelow(source, m_script.velmoraDir());
    const auto r = m_script.run({ u"move-dir"_s, source });
    EXPECT_EQ(r.status, 2) << r.output.toStdString();
    EXPECT_TRUE(r.output.contains(u"ERR: the folder's name is too long to park the original beside it: "_s + source))
        << r.output.toStdString();
    EXPECT_FALSE(r.output.contains(u"Step 1/3"_s));
    EXPECT_FALSE(QFileInfo(source).isSymLink());
    EXPECT_EQ(filesBelow(source, m_script.velmoraDir()), before);
    EXPECT_TRUE(!QFileInfo::exists(relocated()) || QDir(relocated()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
}

TEST_F(MoveDirSafetyTest, TwoSameNamedFoldersAtOnceGetTwoDestinations)
{
    VELMORA_REQUIRE_DRIVE(m_drive);
    const QString a = tree(u"appA/Cache"_s, "a");
    const QString b = tree(u"appB/Cache"_s, "b", 9);
    const QStringList beforeA = filesBelow(a, m_script.velmoraDir());
    const QStringList beforeB = filesBelow(b, m_script.velmoraDir());
    // Both measure their folder at the same moment, after they have looked at the destination.
    const ScriptGate gate(m_script, u"DU"_s, u"du"_s);
    QProcess first;
    QProcess second;
    m_script.start(first, { u"move-dir"_s, a });
    m_script.start(second, { u"move-dir"_s, b });
    ASSERT_TRUE(gate.waitHeld(2));
    gate.release();
    ASSERT_TRUE(first.waitForFinished(60000));
    ASSERT_TRUE(second.waitForFinished(60000));
    EXPECT_EQ(first.exitCode(), 0) << first.readAll().toStdString();
    EXPECT_EQ(second.exitCode(), 0) << second.readAll().toStdString();

    ASSERT_TRUE(QFileInfo(a).isSymLink());
    ASSERT_TRUE(QFileInfo(b).isSymLink());
    const QString destA = QFileInfo(a).symLinkTarget();
    const QString destB = QFileInfo(b).symLinkTarget();
    EXPECT_NE(destA, destB);
    EXPECT_TRUE(destA.startsWith(relocated() + u"/Cache"_s)) << destA.toStdString();
    EXPECT_TRUE(destB.startsWith(relocated() + u"/Cache"_s)) << destB.toStdString();
    // Each link shows its own folder's files, and only those.
    EXPECT_EQ(filesBelow(destA, m_script.velmoraDir()), beforeA);
    EXPECT_EQ(filesBelow(destB, m_script.velmoraDir()), beforeB);
}

} // namespace
