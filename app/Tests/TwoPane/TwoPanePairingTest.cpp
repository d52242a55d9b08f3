/*
 * Checks when two panes count as a pair, when that pair ends or returns, and which mirror folder
 * is offered on a drive. The cases are lambdas in a table, and each runs once per mount path. The
 * parameterized test mounts a drive, reports it, makes the folders, builds a model and hands all
 * of it to the lambda in a PairingContext. Within a case the steps build on each other, because
 * the model carries its pair roots, the key of the last unpaired folders, the pair history and the
 * status message from call to call. A separate test at the end steps a controlled clock to check
 * how long toasts stay.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>

#include "Foundation/PerMacFolder.h"
#include "Support/DriveFixture.h"
#include "Transfers/PairHistory.h"
#include "TwoPaneFixture.h"

using namespace Qt::StringLiterals;

namespace
{

using Side = TwoPaneWindowModel::Side;
using Color = TwoPaneWindowModel::ToastColor;

// Holds the model by reference, so it is valid only during the run that built it.
struct PairingContext {
    TwoPaneWindowModel &model;
    QString home;
    QString drive; // mounted, and named by the status file
    QString perMac; // this computer's folder on it
};

struct PairingCase {
    const char *name;
    // Returns void because GoogleTest's fatal assertions expand to a plain return. A failed ASSERT
    // thus leaves the lambda, and as the test does nothing after the call, it ends the test too.
    std::function<void(PairingContext &)> run;

    // GoogleTest finds this by argument-dependent lookup and prints the case's name in place of a
    // dump of its bytes.
    friend void PrintTo(const PairingCase &c, std::ostream *os)
    {
        *os << c.name;
    }
};

// Pairs the panes at ~/Projects/Site and <drive>/Projects/Site.
void pairAtSite(PairingContext &c)
{
    c.model.jump(Side::Left, c.home + u"/Projects/Site"_s);
    c.model.jump(Side::Right, c.drive + u"/Projects/Site"_s);
    c.model.pairPanes();
    // A failure here returns from this helper alone; the calling case carries on with its next
    // step.
    ASSERT_TRUE(c.model.isPaired());
}

const PairingCase kPairingCases[] = {
    { "matching names pair with the green message",
        [](PairingContext &c) {
            c.model.jump(Side::Left, c.home + u"/Projects/Site"_s);
            c.model.jump(Side::Right, c.drive + u"/Projects/Site"_s);
            // Gives both panes a selection, so the empty ones checked below show that pairing
            // clears them.
            c.model.setSelected(true, u"x"_s, Side::Left);
            c.model.setSelected(true, u"y"_s, Side::Right);
            ASSERT_TRUE(c.model.panesShareFolderName());
            c.model.pairPanes();
            EXPECT_TRUE(c.model.isPaired());
            EXPECT_EQ(c.model.leftPairRoot(), c.home + u"/Projects/Site"_s);
            EXPECT_EQ(c.model.rightPairRoot(), c.drive + u"/Projects/Site"_s);
            EXPECT_TRUE(c.model.leftSelection().isEmpty());
            EXPECT_TRUE(c.model.rightSelection().isEmpty());
            EXPECT_EQ(c.model.statusMessage(),
                u"Paired. Move arrows now preserve the relative hierarchy from these roots."_s);
            EXPECT_EQ(c.model.statusColor(), Color::Green);
            // Fatal, since the front() calls below need at least one record.
            ASSERT_FALSE(c.model.pairHistory().records().isEmpty());
            EXPECT_EQ(c.model.pairHistory().records().front().kind, PairKind::Pair);
            EXPECT_EQ(c.model.pairHistory().records().front().leftPath, c.home + u"/Projects/Site"_s);
        } },
    { "a trailing slash still matches, case does not",
        [](PairingContext &c) {
            c.model.jump(Side::Left, u"/Users/a/Site/"_s);
            c.model.jump(Side::Right, u"/x/Site"_s);
            EXPECT_TRUE(c.model.panesShareFolderName());
            // Only the case of one letter differs now, and that is enough for the names not to
            // match, whatever the file system would say.
            c.model.jump(Side::Right, u"/x/site"_s);
            EXPECT_FALSE(c.model.panesShareFolderName());
            // The refusal is silent: no pair and no message.
            c.model.pairPanes();
            EXPECT_FALSE(c.model.isPaired());
            EXPECT_FALSE(c.model.statusMessage().has_value());
        } },
    { "a precomposed and a decomposed accent match",
        [](PairingContext &c) {
            // The same visible name in two spellings: the first is four code units with a single
            // é, the second five, with a plain e and a combining accent. A direct string
            // comparison would call them different, so the names must be normalized first.
            c.model.jump(Side::Left, u"/a/Caf\u00e9"_s);
            c.model.jump(Side::Right, u"/b/Cafe\u0301"_s);
            EXPECT_TRUE(c.model.panesShareFolderName());
        } },
    { "a subfolder keeps the pair, the parent of the root ends it",
        [](PairingContext &c) {
            const QString l = c.home + u"/Projects/Site"_s;
            pairAtSite(c);
            // Just the left pane moves; a pair does not ask for both sides to be at the same
            // depth.
            c.model.jump(Side::Left, l + u"/src"_s);
            EXPECT_TRUE(c.model.isPaired());
            EXPECT_TRUE(c.model.pairStillHolds());
            c.model.jump(Side::Left, c.home + u"/Projects"_s);
            EXPECT_FALSE(c.model.isPaired());
            EXPECT_FALSE(c.model.leftPairRoot().has_value());
            // The key joins the two current folders with "|". The left part is the folder just
            // entered, ~/Projects, and not the former root ~/Projects/Site.
            EXPECT_EQ(c.model.unpairedPairKey(), c.home + u"/Projects|"_s + c.drive + u"/Projects/Site"_s);
            EXPECT_EQ(c.model.statusMessage(), u"Unpaired. Panes navigate independently."_s);
            EXPECT_EQ(c.model.statusColor(), Color::Secondary);
        } },
    { "a sibling with the root's name as prefix is outside",
        [](PairingContext &c) {
            // "/a/bc" starts with the text "/a/b" but is its sibling. A folder lies inside a root
            // only if a slash follows the root's name, so a bare prefix test would wrongly keep
            // this pair.
            c.model.jump(Side::Left, u"/a/b"_s);
            c.model.jump(Side::Right, u"/c/b"_s);
            c.model.pairPanes();
            c.model.jump(Side::Left, u"/a/bc"_s);
            EXPECT_FALSE(c.model.isPaired());
            EXPECT_FALSE(TwoPaneWindowModel::liesInside(u"/a/bc"_s, u"/a/b"_s));
            EXPECT_TRUE(TwoPaneWindowModel::liesInside(u"/a/b/c"_s, u"/a/b"_s));
        } },
    { "unpairing a remembered pair stops the silent pairing until Pair",
        [](PairingContext &c) {
            const QString l = c.home + u"/Projects/Site"_s;
            const QString r = c.drive + u"/Projects/Site"_s;
            pairAtSite(c);
            c.model.unpairPanes();
            // The history still remembers this pair, but unpairing at these very folders blocks
            // the automatic way back.
            c.model.autoPairIfRemembered();
            EXPECT_FALSE(c.model.isPaired());
            // Leaving and returning does not lift the block either; it takes an explicit
            // pairPanes(), which also clears the key.
            c.model.jump(Side::Left, c.home);
            c.model.jump(Side::Left, l);
            EXPECT_FALSE(c.model.isPaired());
            c.model.pairPanes();
            EXPECT_TRUE(c.model.isPaired());
            EXPECT_FALSE(c.model.unpairedPairKey().has_value());
        } },
    { "unpairing below the roots pairs again silently at the roots",
        [](PairingContext &c) {
            const QString l = c.home + u"/Projects/Site"_s;
            const QString r = c.drive + u"/Projects/Site"_s;
            pairAtSite(c);
            c.model.jump(Side::Left, l + u"/src"_s);
            c.model.jump(Side::Right, r + u"/src"_s);
            // Unpaired while both panes are in src, so the block covers those two folders and not
            // the roots. Once both panes are back at the roots, the remembered pair takes hold
            // again.
            c.model.unpairPanes();
            c.model.setSelected(true, u"kept"_s, Side::Left);
            c.model.jump(Side::Left, l);
            c.model.jump(Side::Right, r);
            EXPECT_TRUE(c.model.isPaired());
            // Still the text from unpairing, which shows that the automatic pairing set no message
            // of its own.
            EXPECT_EQ(c.model.statusMessage(), u"Unpaired. Panes navigate independently."_s);
        } },
    { "a folder missing on the drive is offered for creation",
        [](PairingContext &c) {
            c.model.jump(Side::Left, c.home + u"/Projects/Site"_s);
            c.model.jump(Side::Right, c.drive);
            const auto offer = c.model.mirrorFolderSuggestion();
            ASSERT_TRUE(offer.has_value());
            // "NVMe" is expected for both mount paths, so the label does not come from the mount
            // point's name.
            EXPECT_EQ(offer->label, u"Create on NVMe"_s);
            // The path below home is repeated inside this computer's folder: ~/Projects/Site
            // becomes Projects/Site under it. The drive's own /Projects/Site, which exists in this
            // test, is not what gets offered.
            EXPECT_EQ(offer->target, c.perMac + u"/Projects/Site"_s);
            EXPECT_EQ(offer->help, u"Create "_s + c.perMac + u"/Projects/Site and switch the right pane to it."_s);
            c.model.createMirrorFolder(offer->target);
            EXPECT_TRUE(QFileInfo(c.perMac + u"/Projects/Site"_s).isDir());
            EXPECT_EQ(c.model.rightPath(), offer->target);
            EXPECT_TRUE(c.model.panesShareFolderName());
            // Asked again after the folder was made, the same suggestion turns from creating to
            // using.
            const auto again = c.model.mirrorFolderSuggestion();
            ASSERT_TRUE(again.has_value());
            EXPECT_EQ(again->label, u"Use existing\nSite"_s);
        } },
    { "an existing mirror folder is offered for use",
        [](PairingContext &c) {
            ASSERT_TRUE(QDir().mkpath(c.perMac + u"/Projects/Site"_s));
            c.model.jump(Side::Left, c.home + u"/Projects/Site"_s);
            c.model.jump(Side::Right, c.drive);
            const auto offer = c.model.mirrorFolderSuggestion();
            ASSERT_TRUE(offer.has_value());
            EXPECT_EQ(offer->label, u"Use existing\nSite"_s);
            EXPECT_EQ(offer->help, u"Switch the right pane to the existing mirror folder on NVMe."_s);
            EXPECT_EQ(offer->action, TwoPaneWindowModel::MirrorFolderSuggestion::Action::Use);
            c.model.useMirrorFolder(offer->target);
            EXPECT_EQ(c.model.rightPath(), c.perMac + u"/Projects/Site"_s);
        } },
    { "the home folder itself mirrors to this computer's folder",
        [](PairingContext &c) {
            c.model.jump(Side::Left, c.home);
            c.model.jump(Side::Right, c.drive);
            const auto offer = c.model.mirrorFolderSuggestion();
            ASSERT_TRUE(offer.has_value());
            // Nothing lies between home and itself, so the target is this computer's folder, with
            // no slash or name added.
            EXPECT_EQ(offer->target, c.perMac);
        } },
    { "another user's folder mirrors by its name",
        [](PairingContext &c) {
            c.model.jump(Side::Right, c.drive);
            // None of these is below the user's home, so only the last name is mirrored. The
            // second is a sibling whose path begins with the home path: taken as inside, it would
            // leave "b/Media" as the rest. The third shows that /Users counts even where
            // usersRoot() is another folder.
            for (const QString &left : { TwoPaneWindowModel::usersRoot() + u"/Shared/Media"_s,
                     c.home + u"b/Media"_s,
                     u"/Users/Shared/Media"_s }) {
                SCOPED_TRACE(left.toStdString());
                c.model.jump(Side::Left, left);
                const auto offer = c.model.mirrorFolderSuggestion();
                ASSERT_TRUE(offer.has_value());
                EXPECT_EQ(offer->target, c.perMac + u"/Media"_s);
            }
        } },
    { "no offer outside the drive, outside the users' folders or on a cloud pane",
        [](PairingContext &c) {
            c.model.jump(Side::Left, c.home + u"/Projects/Site"_s);
            c.model.jump(Side::Right, u"gdrive:Photos"_s);
            EXPECT_FALSE(c.model.mirrorFolderSuggestion().has_value());
            // Begins with the mount path's text but is a different folder, so it is not on the
            // drive.
            c.model.jump(Side::Right, c.drive + u"x"_s);
            EXPECT_FALSE(c.model.mirrorFolderSuggestion().has_value());
            // Puts the right pane back on the drive, so the missing offer below can be blamed on
            // the left path alone.
            c.model.jump(Side::Right, c.drive);
            c.model.jump(Side::Left, u"/opt/Site"_s);
            EXPECT_FALSE(c.model.mirrorFolderSuggestion().has_value());
        } },
    { "Home while paired outside the roots warns, moves both and unpairs",
        [](PairingContext &c) {
            c.model.jump(Side::Left, c.home + u"/Projects"_s);
            c.model.jump(Side::Right, c.perMac + u"/Projects"_s);
            c.model.pairPanes();
            // Both Home folders lie above the pair roots (~ is the parent of ~/Projects), so going
            // there must end the pair, and the help says so beforehand.
            EXPECT_TRUE(c.model.homeResetHelp().endsWith(u" Unpairs the panes first."_s));
            EXPECT_EQ(c.model.homeResetHelp(),
                u"Reset both panes to their Home folders.\n  Left:  "_s + c.home + u"\n  Right: "_s + c.perMac
                    + u" Unpairs the panes first."_s);
            c.model.resetBothPanesHome();
            EXPECT_EQ(c.model.leftPath(), c.home);
            EXPECT_EQ(c.model.rightPath(), c.perMac);
            EXPECT_FALSE(c.model.isPaired());
            EXPECT_EQ(c.model.statusMessage(), u"Unpaired. Panes navigate independently."_s);
            // The warning depends on the pair: with the panes now unpaired, the same help ends
            // without it.
            EXPECT_FALSE(c.model.homeResetHelp().endsWith(u" Unpairs the panes first."_s));
        } },
    { "Home inside the root says nothing",
        [](PairingContext &c) {
            // Ends in the same name as this computer's folder, which lets the two pair. The right
            // root is then the right pane's Home itself, so going Home stays inside the pair and
            // leaves the message alone.
            c.model.jump(Side::Left, u"/a/VELM-Offices-MacBook-Pro"_s);
            c.model.jump(Side::Right, c.perMac);
            c.model.pairPanes();
            ASSERT_TRUE(c.model.isPaired());
            c.model.goHome(Side::Right);
            EXPECT_TRUE(c.model.isPaired());
            EXPECT_EQ(c.model.statusMessage(),
                u"Paired. Move arrows now preserve the relative hierarchy from these roots."_s);
        } },
    { "show hidden relists a cloud right pane never, a colon-led one always",
        [](PairingContext &c) {
            QSignalSpy listed(&c.model, &TwoPaneWindowModel::entriesChanged);
            c.model.jump(Side::Right, u"gdrive:Photos"_s);
            // Drops signals from the jump, so that what is counted comes from the toggle.
            listed.clear();
            c.model.toggleShowHidden();
            ASSERT_EQ(listed.size(), 1);
            EXPECT_EQ(listed.front().front().value<Side>(), Side::Left);
            // With no name before the colon this is not a remote path, so the pane is treated as
            // local and both sides are listed again.
            c.model.jump(Side::Right, u":photos"_s);
            listed.clear();
            c.model.toggleShowHidden();
            EXPECT_EQ(listed.size(), 2);
        } },
    { "the scope banner shows the deeper side's part on both",
        [](PairingContext &c) {
            const QString l = c.home + u"/Projects/Site"_s;
            const QString r = c.drive + u"/Projects/Site"_s;
            pairAtSite(c);
            EXPECT_FALSE(c.model.pairScopeBanner().has_value());
            c.model.jump(Side::Left, l + u"/src/lib"_s);
            const auto banner = c.model.pairScopeBanner();
            ASSERT_TRUE(banner.has_value());
            EXPECT_EQ(banner->first, l + u"/src/lib"_s);
            // The right pane is still at its root, and src/lib does not exist on the drive, where
            // the test makes src alone. The banner therefore joins the left side's relative part
            // to the right root as text.
            EXPECT_EQ(banner->second, r + u"/src/lib"_s);
        } },
};

// Adds parameter access to the plain fixture. The tuple's order, case and then mount path, has to
// match the generators in the instantiation below.
class TwoPanePairingTest : public TwoPaneTest, public ::testing::WithParamInterface<std::tuple<PairingCase, QString>>
{
};

TEST_P(TwoPanePairingTest, FollowsThePairingRules)
{
    const auto &[c, mountPath] = GetParam();
    DriveFixture::Options options;
    options.mountPath = mountPath;
    DriveFixture drive(options);
    VELMORA_REQUIRE_DRIVE(drive);
    reportDrive(drive.path());
    // Checked up front, because the mirror and Home cases rest on the model accepting this drive;
    // failing here points at the setup and not at a pairing rule.
    ASSERT_EQ(TwoPaneWindowModel::drivePath(), drive.path());
    const QString home = QDir::homePath();
    for (const QString &sub : { u"/Projects/Site/src/lib"_s })
        ASSERT_TRUE(QDir().mkpath(home + sub));
    ASSERT_TRUE(QDir().mkpath(drive.path() + u"/Projects/Site/src"_s));
    auto model = makeModel();
    PairingContext context { *model, home, drive.path(), perMacFolder(drive.path()) };
    c.run(context);
}

// Combines each case with both mount paths. The second lies outside /Volumes, so a rule tied to
// that prefix would fail there.
INSTANTIATE_TEST_SUITE_P(Drives,
    TwoPanePairingTest,
    ::testing::Combine(
        ::testing::ValuesIn(kPairingCases), ::testing::Values(u"/Volumes/NVMe"_s, u"/media/velmora-tier-test"_s)),
    [](const ::testing::TestParamInfo<std::tuple<PairingCase, QString>> &info) {
        std::string name = std::get<0>(info.param).name;
        // The suffix keeps the two runs of a case apart, as GoogleTest demands unique names. Case
        // names must therefore also differ once their punctuation is replaced.
        name += std::get<1>(info.param).startsWith(u"/media"_s) ? " media" : " volumes";
        // Test names may hold only letters, digits and underscores, so "Home inside the root says
        // nothing" ends up as Home_inside_the_root_says_nothing_media. The cast matters because
        // std::isalnum is undefined for negative values.
        for (char &ch : name)
            ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return name;
    });

// Toasts last four seconds; a newer one replaces the shown one, and an older timer clears only its own text.
TEST_F(TwoPaneTest, ToastsClearFourSecondsAfterTheirOwnText)
{
    auto model = makeModel();
    model->showToast(u"first"_s, Color::Red);
    m_timers.advance(std::chrono::seconds(2));
    model->showToast(u"second"_s, Color::Orange);
    // Five seconds in: the first toast's timer fired at four and found another text, so it left
    // "second" alone. That one was shown at two and is due at six, which the 999 ms and 1 ms steps
    // below hit exactly.
    m_timers.advance(std::chrono::seconds(3));
    EXPECT_EQ(model->statusMessage(), u"second"_s);
    EXPECT_EQ(model->statusColor(), Color::Orange);
    m_timers.advance(std::chrono::milliseconds(999));
    EXPECT_EQ(model->statusMessage(), u"second"_s);
    m_timers.advance(std::chrono::milliseconds(1));
    EXPECT_FALSE(model->statusMessage().has_value());

    model->showToast(u"same"_s, Color::Green);
    m_timers.advance(std::chrono::seconds(3));
    // A repeat of the same text gains no time. The older timer compares text, finds its own at
    // four seconds and clears it, one second after this second call.
    model->showToast(u"same"_s, Color::Green);
    m_timers.advance(std::chrono::milliseconds(999));
    EXPECT_EQ(model->statusMessage(), u"same"_s);
    m_timers.advance(std::chrono::milliseconds(1));
    EXPECT_FALSE(model->statusMessage().has_value());
}

} // namespace
