#include <sys/xattr.h>

#include <gtest/gtest.h>

#include <QFile>
#include <QtEndian>

#include "Foundation/RsyncSupport.h"
#include "MoverFixture.h"
#include "Relocation/LocalFolderMover.h"
#include "Relocation/MoverTexts.h"
#include "Support/DriveFixture.h"
#include "Support/FileChecks.h"

using namespace Qt::StringLiterals;

namespace
{

using namespace MoverTests;

// The access ACL governs the entry itself. The default ACL exists on folders and is what new
// entries inside them inherit.
constexpr const char *kAccess = "system.posix_acl_access";
constexpr const char *kDefault = "system.posix_acl_default";

// An ACL as the kernel stores it: the owner, one more user, the group, the mask, the others.
QByteArray aclGranting(quint32 user, quint16 userPermissions)
{
    // Fills the id of entries that name no particular user or group. The kernel hands back the
    // same value, which the byte comparison relies on.
    const quint32 undefined = 0xffffffffu;
    const struct {
        quint16 tag;
        quint16 permissions;
        quint32 id;
    } entries[] = { { 0x01, 6, undefined }, { 0x02, userPermissions, user }, { 0x04, 4, undefined },
        { 0x10, 6, undefined }, { 0x20, 4, undefined } };
    // A four-byte version header, then eight bytes per entry: tag at 0, permissions at 2, id at 4.
    // Five entries make 4 + 5 * 8 = 44 bytes, little-endian on any host.
    QByteArray bytes(4, '\0');
    qToLittleEndian(quint32(2), bytes.data());
    for (const auto &e : entries) {
        QByteArray entry(8, '\0');
        qToLittleEndian(e.tag, entry.data());
        qToLittleEndian(e.permissions, entry.data() + 2);
        qToLittleEndian(e.id, entry.data() + 4);
        bytes += entry;
    }
    return bytes;
}

// Reads the entry itself, not what a link leads to. Any error gives an empty array, so "no ACL"
// and "could not be read" look alike, and so would an ACL larger than the buffer.
QByteArray aclOf(const QString &path, const char *name)
{
    const QByteArray encoded = QFile::encodeName(path);
    QByteArray value(512, '\0');
    const ssize_t size = ::lgetxattr(encoded.constData(), name, value.data(), value.size());
    return size < 0 ? QByteArray() : value.left(size);
}

// With flags 0 the attribute is created or replaced.
bool setAcl(const QString &path, const char *name, const QByteArray &acl)
{
    return ::lsetxattr(QFile::encodeName(path).constData(), name, acl.constData(), acl.size(), 0) == 0;
}

// A program in place of rsync for one test: the real one behind a shell script.
class RsyncStandIn
{
public:
    RsyncStandIn(const TempHome &home, const QByteArray &body)
    {
        // The real path must be looked up before the candidates are replaced; afterwards the
        // script would find itself and call itself without end. An rsync has to be available, as
        // the result is used unchecked.
        const QString real = RsyncSupport::current()->path;
        const QString path = home.file(u"fake-rsync/rsync"_s);
        EXPECT_TRUE(writeText(path, "#!/bin/sh\nREAL='" + QFile::encodeName(real) + "'\n" + body + "\n", 0755));
        RsyncSupport::setSystemCandidatesForTesting(QStringList { path });
        // Waits for the new program to be probed, so a mover created next does not work with what
        // was known of the old one.
        awaitRsyncProbe();
    }
    // Drops the override and waits again, so the next case starts with the regular rsync.
    ~RsyncStandIn()
    {
        RsyncSupport::setSystemCandidatesForTesting(std::nullopt);
        awaitRsyncProbe();
    }
    // A copy would undo the shared override when it is destroyed, while the original still depends
    // on it.
    RsyncStandIn(const RsyncStandIn &) = delete;
    RsyncStandIn &operator=(const RsyncStandIn &) = delete;
};

class MoverAclTest : public MoverFixture
{
protected:
    // A folder whose file grants another user write access and whose sub-folder hands a grant
    // on to new files: the ACLs a move must keep.
    void makeTreeWithAcls(const QString &root)
    {
        ASSERT_TRUE(writeText(root + u"/granted.txt"_s, "shared\n"));
        ASSERT_TRUE(writeText(root + u"/Inherit/inner.txt"_s, "inner\n"));
        ASSERT_TRUE(writeText(root + u"/plain.txt"_s, "plain\n"));
        ASSERT_TRUE(setAcl(root + u"/granted.txt"_s, kAccess, aclGranting(4321, 6)));
        // Set after inner.txt was written, so that file does not inherit the grant. Each ACL names
        // a different user, which makes a mix-up of access and default ACLs show.
        ASSERT_TRUE(setAcl(root + u"/Inherit"_s, kDefault, aclGranting(4322, 7)));
        ASSERT_TRUE(setAcl(root + u"/Inherit"_s, kAccess, aclGranting(4323, 5)));
    }
    static bool isAclRefusal(const QString &error, const QString &root)
    {
        // Either entry may be the one reported, as the test does not depend on the order in which
        // the folder is scanned.
        return error == MoverTexts::aclsNotKeptMessage(root, root + u"/granted.txt"_s)
            || error == MoverTexts::aclsNotKeptMessage(root, root + u"/Inherit"_s);
    }
};

// On a drive that keeps ACLs, a move that removes its source leaves the grants on the copy as
// they were; a copy that lost them fails verification and keeps the source; an rsync that
// cannot keep them is refused before anything is copied.
TEST_F(MoverAclTest, ACLsSurviveTheMoveOrItDoesNotHappen)
{
    DriveFixture drive({ .sizeMiB = 32 });
    VELMORA_REQUIRE_DRIVE(drive);
    useDrive(drive);
    enum class Rsync { Real, DropsAcls, WithoutAcls };
    const struct {
        const char *name;
        Rsync rsync;
        MovePhase ends;
    } cases[] = {
        { "kept", Rsync::Real, MovePhase::Done },
        { "dropped_by_the_copy", Rsync::DropsAcls, MovePhase::Failed },
        { "rsync_without_acls", Rsync::WithoutAcls, MovePhase::Failed },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString root = home.file(QString::fromLatin1(c.name));
        // An ASSERT in the helper only leaves the helper; this wrapper stops the test as well.
        ASSERT_NO_FATAL_FAILURE(makeTreeWithAcls(root));
        // Declared before the mover, so it is destroyed after it and the script stays in place for
        // as long as the mover exists.
        std::optional<RsyncStandIn> standIn;
        // The loop takes each argument off the front and puts it back at the end unless it is -A:
        // "-a -A src dst" becomes "-a src dst". The copy then succeeds but carries no ACLs.
        if (c.rsync == Rsync::DropsAcls)
            standIn.emplace(home, "for a; do shift; [ \"$a\" = -A ] || set -- \"$@\" \"$a\"; done\nexec \"$REAL\" \"$@\"");
        // Only the answer to --version is altered; other calls reach the real rsync untouched. The
        // refusal must therefore come from the reported capabilities, before a copy is tried.
        if (c.rsync == Rsync::WithoutAcls)
            standIn.emplace(home,
                "if [ \"$1\" = --version ]; then \"$REAL\" --version | sed 's/ACLs/no ACLs/'; exit 0; fi\n"
                "exec \"$REAL\" \"$@\"");
        LocalFolderMover mover;
        const std::optional<QUuid> id =
            mover.enqueue(root, parent, MoveConflictPolicy::Override, false, MoveTriggerSource::UserMove);
        ASSERT_TRUE(id);
        ASSERT_TRUE(awaitPhase(mover, *id, c.ends)) << mover.job(*id)->manifest.lastError.value_or(u""_s).toStdString();
        const QString copy = parent + u'/' + QString::fromLatin1(c.name);
        const QString error = mover.job(*id)->manifest.lastError.value_or(u""_s);
        switch (c.rsync) {
        case Rsync::Real:
            EXPECT_FALSE(QFile::exists(root));
            EXPECT_EQ(aclOf(copy + u"/granted.txt"_s, kAccess), aclGranting(4321, 6));
            EXPECT_EQ(aclOf(copy + u"/Inherit"_s, kDefault), aclGranting(4322, 7));
            EXPECT_EQ(aclOf(copy + u"/Inherit"_s, kAccess), aclGranting(4323, 5));
            // A file that had no ACL must not gain one on the way.
            EXPECT_EQ(aclOf(copy + u"/plain.txt"_s, kAccess), QByteArray());
            break;
        case Rsync::DropsAcls:
            EXPECT_TRUE(error.startsWith(
                u"Verification failed: the access control lists (ACLs) of the copy differ from the original's on "_s))
                << error.toStdString();
            // Both entries with lost grants are named, and the file that never had any is not.
            EXPECT_TRUE(error.contains(u"granted.txt"_s) && error.contains(u"Inherit"_s)) << error.toStdString();
            EXPECT_FALSE(error.contains(u"plain.txt"_s)) << error.toStdString();
            break;
        case Rsync::WithoutAcls:
            EXPECT_TRUE(isAclRefusal(error, root)) << error.toStdString();
            EXPECT_FALSE(QFile::exists(copy)) << "something was copied";
            break;
        }
        // Holds for both failures, whether the move stopped before the copy or after it: the
        // source keeps its grants and its contents.
        if (c.ends == MovePhase::Failed) {
            EXPECT_EQ(aclOf(root + u"/granted.txt"_s, kAccess), aclGranting(4321, 6));
            EXPECT_EQ(FileChecks::contentOf(root + u"/Inherit/inner.txt"_s), "inner\n");
        }
    }
}

// A drive without ACLs (exFAT) is reported before the move: a folder with ACLs is refused and
// nothing reaches the drive.
TEST_F(MoverAclTest, ADriveWithoutACLsRefusesAFolderThatHasThem)
{
    DriveFixture drive({ .sizeMiB = 32, .fileSystem = DriveFixture::FileSystem::Exfat });
    VELMORA_REQUIRE_DRIVE(drive);
    useDrive(drive);
    ASSERT_NO_FATAL_FAILURE(makeTreeWithAcls(source));
    LocalFolderMover mover;
    const std::optional<QUuid> id =
        mover.enqueue(source, parent, MoveConflictPolicy::Override, false, MoveTriggerSource::UserMove);
    ASSERT_TRUE(id);
    ASSERT_TRUE(awaitPhase(mover, *id, MovePhase::Failed));
    const QString error = mover.job(*id)->manifest.lastError.value_or(u""_s);
    EXPECT_TRUE(isAclRefusal(error, source)) << error.toStdString();
    // The copy would have appeared here, so its absence shows that the refusal came first.
    EXPECT_FALSE(QFile::exists(parent + u"/Music"_s)) << "something was copied";
    EXPECT_EQ(aclOf(source + u"/granted.txt"_s, kAccess), aclGranting(4321, 6));
}

} // namespace
