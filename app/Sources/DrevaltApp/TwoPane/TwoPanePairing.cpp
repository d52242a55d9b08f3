// Pairing the panes at two folders of the same name, and the pairing panel's offers.

#include <QDir>
#include <QFileInfo>

#include "Cloud/CloudRoots.h"
#include "Foundation/PerMacFolder.h"
#include "Transfers/PairHistory.h"
#include "TwoPane/TwoPaneWindowModel.h"

using namespace Qt::StringLiterals;

// Keeps two folder panes tied together and works out where the left folder's mirror would be.
// Pairing stores both current paths as roots, and later folder changes are measured against those
// roots: the pair lasts while each pane stays inside its own. Unpairing drops the roots and keeps
// a key of the two paths instead. The mirror offer is computed without touching the disk beyond a
// look; acting on it goes through one routine that moves the right pane.
bool TwoPaneWindowModel::panesShareFolderName() const
{
    const QString left = folderName(m_leftPath);
    const QString right = folderName(m_rightPath);
    return !left.isEmpty() && !right.isEmpty() && sameText(left, right);
}

// Joins the exact paths of both panes, left first, so the same two folders swapped give another
// key. unpairPanes stores it and pairPanes clears it.
QString TwoPaneWindowModel::currentPairKey() const
{
    return m_leftPath + u'|' + m_rightPath;
}

// Does nothing, without a message, when the folder names differ. The selections are emptied
// because a pair starts from the roots, and the history entry is made with the same two paths that
// became the roots.
void TwoPaneWindowModel::pairPanes()
{
    if (!panesShareFolderName())
        return;
    m_isPaired = true;
    m_leftPairRoot = m_leftPath;
    m_rightPairRoot = m_rightPath;
    m_unpairedPairKey.reset();
    setSelection(Side::Left, {});
    setSelection(Side::Right, {});
    m_pairHistory.record(m_leftPath, m_rightPath, PairKind::Pair);
    showToast(u"Paired. Move arrows now preserve the relative hierarchy from these roots."_s, ToastColor::Green);
}

void TwoPaneWindowModel::unpairPanes()
{
    m_isPaired = false;
    m_leftPairRoot.reset();
    m_rightPairRoot.reset();
    // The key is built from the folders shown at this moment, which need not be the roots that
    // were just dropped.
    m_unpairedPairKey = currentPairKey();
    showToast(u"Unpaired. Panes navigate independently."_s, ToastColor::Secondary);
}

// One pane leaving its root is enough to end the pair. A missing root counts as a pair that no
// longer holds.
bool TwoPaneWindowModel::pairStillHolds() const
{
    if (!m_leftPairRoot || !m_rightPairRoot)
        return false;
    return liesInside(m_leftPath, *m_leftPairRoot) && liesInside(m_rightPath, *m_rightPairRoot);
}

bool TwoPaneWindowModel::currentPairIsRemembered() const
{
    for (const PairRecord &record : m_pairHistory.records()) {
        if (sameText(record.leftPath, m_leftPath) && sameText(record.rightPath, m_rightPath))
            return true;
    }
    return false;
}

// The old pair is judged first, so a pair that was left behind is gone before a remembered one is
// looked for at the new folders.
void TwoPaneWindowModel::paneFolderChanged()
{
    if (m_isPaired && !pairStillHolds())
        unpairPanes();
    autoPairIfRemembered();
}

void TwoPaneWindowModel::showHiddenChanged()
{
    m_leftEntries = listLocalFolder(m_leftPath);
    measureFolders(Side::Left);
    Q_EMIT entriesChanged(Side::Left);
    // Only a local right pane is listed again here; a cloud listing stays as it is.
    if (!isCloudPath(m_rightPath)) {
        m_rightEntries = listLocalFolder(m_rightPath);
        measureFolders(Side::Right);
        Q_EMIT entriesChanged(Side::Right);
    }
}

QString TwoPaneWindowModel::usersRoot()
{
    // The folder that holds the home folders: "/Users" on the original platform, the home
    // folder's parent here ("/home" as a rule).
    const QString parent = QFileInfo(QDir::homePath()).absolutePath();
    return parent.isEmpty() ? u"/Users"_s : parent;
}

// Another user's home counts too, since anything below the users' root passes. The added slash
// keeps a sibling such as "/homes/x" from matching the root "/home".
bool TwoPaneWindowModel::leftPaneIsUserFolder() const
{
    const QString root = usersRoot();
    if (m_leftPath.normalized(QString::NormalizationForm_C).startsWith(root + u'/')
        || m_leftPath.startsWith(u"/Users/"_s))
        return true;
    return liesInside(m_leftPath, QDir::homePath());
}

// Offers something only when the right pane is on the drive and the left one is in a user folder.
// It changes nothing itself: the returned target is meant for useMirrorFolder or
// createMirrorFolder, as the action says.
std::optional<TwoPaneWindowModel::MirrorFolderSuggestion> TwoPaneWindowModel::mirrorFolderSuggestion() const
{
    const std::optional<QString> drive = drivePath();
    if (!drive || !liesInside(m_rightPath, *drive) || !leftPaneIsUserFolder())
        return std::nullopt;
    const QString name = folderName(m_leftPath);
    if (name.isEmpty())
        return std::nullopt;
    const std::optional<QString> again = drivePath();
    if (!again)
        return std::nullopt;
    const QString base = perMacFolder(*again);
    const QString home = QDir::homePath();
    QString target;
    // Inside the home folder the whole relative path is kept: with home "/home/ann",
    // "/home/ann/Docs/Work" becomes base + "/Docs/Work". Elsewhere only the last name is used, so
    // "/home/bob/Docs" becomes base + "/Docs". Path and home are both normalized because the cut
    // is a character count, and composed and decomposed accents differ in length.
    if (liesInside(m_leftPath, home))
        target = base
            + m_leftPath.normalized(QString::NormalizationForm_C)
                  .mid(home.normalized(QString::NormalizationForm_C).size());
    else
        target = base + u'/' + name;
    const QFileInfo existing(target);
    // exists() follows links and is false for a dangling one, so isSymLink() is asked as well;
    // otherwise a taken name would be offered as one to create.
    if (existing.exists() || existing.isSymLink())
        return MirrorFolderSuggestion { u"Use existing\n"_s + name,
            u"Switch the right pane to the existing mirror folder on NVMe."_s,
            target,
            MirrorFolderSuggestion::Action::Use };
    return MirrorFolderSuggestion { u"Create on NVMe"_s,
        u"Create "_s + target + u" and switch the right pane to it."_s,
        target,
        MirrorFolderSuggestion::Action::Create };
}

void TwoPaneWindowModel::useMirrorFolder(const QString &target)
{
    setSelection(Side::Right, {});
    setPaneFolder(Side::Right, target);
    reloadRightPane();
}

void TwoPaneWindowModel::createMirrorFolder(const QString &target)
{
    // A failure is not reported: the listing shows what is there.
    QDir().mkpath(target);
    useMirrorFolder(target);
}

void TwoPaneWindowModel::resetBothPanesHome()
{
    goHome(Side::Left);
    goHome(Side::Right);
}

QString TwoPaneWindowModel::homeResetHelp() const
{
    QString help = u"Reset both panes to their Home folders.\n  Left:  "_s + QDir::homePath() + u"\n  Right: "_s
        + homePath(Side::Right);
    if (m_isPaired)
        help += u" Unpairs the panes first."_s;
    return help;
}

// Gives the two folders the pair currently reaches, or nothing while both panes are at their
// roots.
std::optional<std::pair<QString, QString>> TwoPaneWindowModel::pairScopeBanner() const
{
    if (!m_isPaired || !m_leftPairRoot || !m_rightPairRoot)
        return std::nullopt;
    const auto relative = [](const QString &folder, const QString &root) {
        if (folder == root || !folder.startsWith(root + u'/'))
            return QString();
        return folder.mid(root.size() + 1);
    };
    const QString left = relative(m_leftPath, *m_leftPairRoot);
    const QString right = relative(m_rightPath, *m_rightPairRoot);
    if (left.isEmpty() && right.isEmpty())
        return std::nullopt;
    // The longer relative path wins, and the left one on a tie. With the left pane at "img/raw"
    // (7) and the right at "img" (3), both roots are shown with "img/raw" added.
    const QString part = right.size() > left.size() ? right : left;
    return std::pair { *m_leftPairRoot + u'/' + part, *m_rightPairRoot + u'/' + part };
}
