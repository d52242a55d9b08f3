// The data denylist: which folders may move, the built-in entries as written, run-time entries
// after them, and the places this platform keeps the same data.
#include "AppCatalogue/AppDataDenylist.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "Support/TempHome.h"

using namespace Qt::StringLiterals;

namespace
{

class DenylistTest : public ::testing::Test
{
protected:
    // Joins with a slash and cleans nothing, so doubled slashes, dot-dot parts and trailing
    // slashes reach the list exactly as the cases spell them.
    QString h(const QString &relative) const
    {
        return m_home.path() + u'/' + relative;
    }

    // Declared before the list, so the temporary home exists when the list is built and outlives
    // it.
    TempHome m_home;
    AppDataDenylist m_list;
};

struct VerdictCase {
    // Becomes part of the test's name, so it must be unique and made of letters and digits.
    const char *name;
    QString relative; // below the home; an absolute path when it begins with "/" or "~"
    // Follows the order of the baseline, so inserting or moving an entry there shifts these
    // numbers.
    int entry; // 1-based baseline entry that denies it; 0: allowed
};

// Matching goes by whole path components: Library/MailData starts with the text of Library/Mail
// and is still allowed, as is the parent Library. Apart from a trailing slash, paths are taken
// literally, so callers must pass them absolute and already cleaned. The Linux rows expect the
// number of the macOS entry they correspond to, as .thunderbird gives 8, the entry for
// Library/Mail.
const VerdictCase kVerdictCases[] = {
    { "FolderItself", u"Library/Mail"_s, 8 },
    { "InsideTheFolder", u"Library/Mail/V10"_s, 8 },
    { "SiblingWithTheSamePrefix", u"Library/MailData"_s, 0 },
    { "ParentOfAProtectedFolder", u"Library"_s, 0 },
    { "NameThatContinuesThePath", u"Library/Application Support/Code - Insiders"_s, 0 },
    { "BelowTheEditorsFolder", u"Library/Application Support/Code/User"_s, 3 },
    { "TrailingSlash", u".velmora/"_s, 12 },
    { "StateFolder", u".velmora"_s, 12 },
    { "UnexpandedTilde", u"~/Library/Mail"_s, 0 },
    { "CaseDiffers", u"Library/application support/slack"_s, 0 },
    { "RepeatedSlashIsNotStandardised", u"Library//Mail"_s, 0 },
    { "DotDotIsNotResolved", u"Library/Caches/../Mail"_s, 0 },
    { "FirstEntryWithItsAnchor", u"Library/Application Support/Claude/vm/rootfs.img"_s, 1 },
    { "PhotosLibrary", u"Pictures/Photos Library.photoslibrary/database"_s, 9 },
    { "OwnContainer", u"Library/Containers/com.velmora.app/Data"_s, 13 },
    { "OutsideEveryEntry", u"Documents/Projects"_s, 0 },
    { "RootIsAllowed", u"/"_s, 0 },
    // Where Linux programs keep the same data: the table's place and the XDG folders.
    { "LinuxEditorFolder", u".config/Code/User"_s, 3 },
    { "LinuxEditorData", u".local/share/Code"_s, 3 },
    { "LinuxEditorSibling", u".config/Code - Insiders"_s, 0 },
    { "LinuxMailProfile", u".thunderbird/profile"_s, 8 },
    { "LinuxTeamsTablePlace", u".config/Microsoft/Microsoft Teams/Cache"_s, 6 },
    { "LinuxTeamsDataPlace", u".local/share/Microsoft Teams"_s, 6 },
    { "LinuxOwnDataFolder", u".config/com.velmora.app"_s, 11 },
    { "LinuxSpotify", u".config/spotify/Data"_s, 7 },
    { "LinuxConfigItselfAllowed", u".config"_s, 0 },
    // No equivalent: only the literal path counts.
    { "NoEquivalentForTheContainer", u".config/Containers/com.velmora.app"_s, 0 },
};

// Each case gets a fresh fixture and with it a list without run-time entries, so the baseline
// alone decides.
class VerdictTest : public DenylistTest, public ::testing::WithParamInterface<VerdictCase>
{
};

TEST_P(VerdictTest, FirstCoveringEntryDenies)
{
    const VerdictCase &c = GetParam();
    const QString path = c.relative.startsWith(u'/') || c.relative.startsWith(u'~') ? c.relative : h(c.relative);
    const DenylistVerdict verdict = m_list.verdict(path);
    if (c.entry == 0) {
        // The message reads the entry only when the check fails, which is when the verdict is a
        // denial and has one.
        EXPECT_EQ(verdict, DenylistVerdict::allowed()) << verdict.entry->path.toStdString();
        return;
    }
    // Entry 8 is index 7, Library/Mail. The whole entry is compared, so a denial by another entry
    // fails as well.
    EXPECT_EQ(verdict, DenylistVerdict::denied(AppDataDenylist::baseline().at(c.entry - 1)));
}

INSTANTIATE_TEST_SUITE_P(Paths, VerdictTest, ::testing::ValuesIn(kVerdictCases), [](const auto &info) {
    return std::string(info.param.name);
});

TEST_F(DenylistTest, BaselineIsTheThirteenEntriesAsWritten)
{
    const std::vector<DenylistEntry> &baseline = AppDataDenylist::baseline();
    // Stops here on a wrong count, as the fixed indices below would otherwise reach past the end.
    ASSERT_EQ(baseline.size(), 13u);
    const QStringList paths = { u"~/Library/Application Support/Claude"_s,
        u"~/Library/Application Support/Cursor"_s,
        u"~/Library/Application Support/Code"_s,
        u"~/Library/Application Support/discord"_s,
        u"~/Library/Application Support/Slack"_s,
        u"~/Library/Application Support/Microsoft Teams"_s,
        u"~/Library/Application Support/Spotify"_s,
        u"~/Library/Mail"_s,
        u"~/Pictures/Photos Library.photoslibrary"_s,
        u"~/Pictures/iPhoto Library"_s,
        u"~/Library/Application Support/com.velmora.app"_s,
        u"~/.velmora"_s,
        u"~/Library/Containers/com.velmora.app"_s };
    for (std::size_t i = 0; i < baseline.size(); ++i) {
        SCOPED_TRACE(i + 1);
        // Entries keep their tilde as written, although a path given to verdict() with a tilde is
        // not matched.
        EXPECT_EQ(baseline[i].path, paths[static_cast<qsizetype>(i)]);
        EXPECT_EQ(baseline[i].source, DenylistEntry::Source::Baseline);
        // Of all the entries, the first alone has a help anchor.
        EXPECT_EQ(baseline[i].helpAnchor.has_value(), i == 0);
        EXPECT_FALSE(baseline[i].reason.isEmpty());
    }
    EXPECT_EQ(baseline[0].helpAnchor, u"manual/local-snapshots#protected-folders"_s);
    EXPECT_EQ(baseline[0].appName, u"Claude desktop"_s);
    EXPECT_EQ(baseline[10].appName, u"Velmora (this app)"_s);
    // The start of this text is also what the tool's denylist command is expected to print for the
    // editor's folder.
    EXPECT_EQ(baseline[2].reason,
        u"VS Code stores extension state, workspace cache, and the language-server protocol databases here. Active "
        u"write transactions cannot survive a move."_s);
    // Em dashes where the texts have them, straight apostrophes everywhere.
    for (const std::size_t i : { 7u, 8u, 10u })
        EXPECT_TRUE(baseline[i].reason.contains(u" — "_s)) << i + 1;
    for (const DenylistEntry &entry : baseline)
        EXPECT_FALSE(entry.reason.contains(u'’')) << entry.path.toStdString();
    EXPECT_TRUE(baseline[8].reason.contains(u"'Use as System Photo Library'"_s));
}

TEST_F(DenylistTest, RunTimeEntriesComeAfterTheBaseline)
{
    QSignalSpy replaced(&m_list, &AppDataDenylist::manifestEntriesChanged);
    EXPECT_TRUE(m_list.manifestEntries().empty());
    // Repeats a baseline path with different texts, so the verdict shows which of the two entries
    // was found first.
    const DenylistEntry sameAsMail {
        u"~/Library/Mail"_s, u"Mail (again)"_s, u"r"_s, std::nullopt, DenylistEntry::Source::Manifest
    };
    // A run-time entry may hold an absolute path instead of one with a tilde.
    const DenylistEntry games {
        h(u"Games/Saves"_s), u"Games"_s, u"Saves are live."_s, u"manual/games#saves"_s, DenylistEntry::Source::Manifest
    };
    m_list.setManifestEntries({ sameAsMail, games });
    // One signal for the whole replacement, not one per entry.
    EXPECT_EQ(replaced.count(), 1);

    // The baseline entry wins over the run-time one for the same folder, so run-time data can't
    // replace a built-in reason.
    EXPECT_EQ(m_list.verdict(h(u"Library/Mail/V10"_s)), DenylistVerdict::denied(AppDataDenylist::baseline()[7]));
    EXPECT_EQ(m_list.verdict(h(u"Games/Saves/slot1"_s)), DenylistVerdict::denied(games));
    EXPECT_EQ(m_list.verdict(h(u"Games"_s)), DenylistVerdict::allowed());

    // Equality covers all five fields.
    DenylistEntry other = games;
    // Changing the anchor alone must make the verdicts differ; the other four fields stay equal.
    other.helpAnchor.reset();
    EXPECT_NE(DenylistVerdict::denied(other), DenylistVerdict::denied(games));

    // Setting replaces rather than adds: an empty list drops the earlier entries, signals again
    // and allows the folder once more.
    m_list.setManifestEntries({});
    EXPECT_EQ(replaced.count(), 2);
    EXPECT_EQ(m_list.verdict(h(u"Games/Saves/slot1"_s)), DenylistVerdict::allowed());
}

// The raw text is matched by exact case, and text that is no known source gives nullopt rather
// than a default.
TEST(DenylistSourceTest, RawValuesBothWays)
{
    EXPECT_EQ(rawValue(DenylistEntry::Source::Baseline), u"baseline"_s);
    EXPECT_EQ(rawValue(DenylistEntry::Source::Manifest), u"manifest"_s);
    EXPECT_EQ(denylistSourceFromRaw(u"manifest"_s), DenylistEntry::Source::Manifest);
    EXPECT_EQ(denylistSourceFromRaw(u"Baseline"_s), std::nullopt);
}

} // namespace
