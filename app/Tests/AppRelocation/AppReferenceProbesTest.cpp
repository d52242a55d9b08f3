// The Dock and launchd probes over real property lists in a test HOME and system root: which
// tiles name a bundle, which program paths name one under /Applications, and lists that are
// missing, damaged, of the wrong shape or not files at all.
#include "AppRelocation/AppReferenceProbes.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "Platform/PlatformPaths.h"
#include "Platform/PropertyList.h"
#include "Support/AppSystemRoot.h"
#include "Support/TempHome.h"
#include "Support/TreeFiles.h"

using namespace Qt::StringLiterals;

namespace
{

// Property lists are written into a temporary home and system root, then a probe is called and its
// whole set compared, so a path too many fails as surely as a missing one. The Dock half is table
// driven: dockCases() builds the preference values, with tiles from appTile, and the parameterised
// test writes the value, if there is one, before probing. The launchd half writes its jobs through
// the fixture's job(), which puts the test's Applications folder into their paths. Neither probe
// takes a path, so the temporary folders must be in place first.
QVariantMap appTile(const QString &identifier)
{
    return { { u"tile-type"_s, u"file-tile"_s },
        { u"tile-data"_s, QVariantMap { { u"bundle-identifier"_s, identifier }, { u"file-label"_s, u"x"_s } } } };
}

struct DockCase {
    const char *name;
    // A QVariant rather than a map, so that a case can also put a list at the top.
    std::optional<QVariant> dock; // none: no preferences file
    QSet<QString> expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its raw
// bytes, so it has to stay in the namespace of DockCase.
void PrintTo(const DockCase &c, std::ostream *os)
{
    *os << c.name;
}

std::vector<DockCase> dockCases()
{
    // Damage inside a tile costs that tile alone: in the second case the missing identifier, the
    // text in place of tile-data and the number 4 are passed over, the repeated com.example.a
    // folds into one, and persistent-others is not read. An element that is no dictionary voids
    // the whole list, so in the third case com.example.a is lost as well.
    return {
        { "NoPreferencesFile", std::nullopt, {} },
        { "AppTilesFolderAndUrlTiles",
            QVariantMap {
                { u"persistent-apps"_s,
                    QVariantList { appTile(u"com.example.a"_s),
                        appTile(u"com.example.b"_s),
                        QVariantMap { { u"tile-data"_s, QVariantMap { { u"file-label"_s, u"Downloads"_s } } } },
                        QVariantMap { { u"tile-type"_s, u"url-tile"_s } },
                        appTile(u"com.example.a"_s),
                        QVariantMap { { u"tile-data"_s, u"not a dictionary"_s } },
                        QVariantMap { { u"tile-data"_s, QVariantMap { { u"bundle-identifier"_s, qint64(4) } } } } } },
                { u"persistent-others"_s, QVariantList { appTile(u"com.example.other"_s) } } },
            { u"com.example.a"_s, u"com.example.b"_s } },
        { "AnElementThatIsNoDictionary",
            QVariantMap { { u"persistent-apps"_s, QVariantList { appTile(u"com.example.a"_s), u"stray"_s } } },
            {} },
        { "PersistentAppsNotAList", QVariantMap { { u"persistent-apps"_s, appTile(u"com.example.a"_s) } }, {} },
        { "ListAtTheTop", QVariantList { appTile(u"com.example.a"_s) }, {} },
    };
}

class DockProbeTest : public testing::TestWithParam<DockCase>
{
protected:
    TempHome m_home;
};

TEST_P(DockProbeTest, PinnedBundleIdentifiers)
{
    const DockCase &c = GetParam();
    // Without a value not even the Preferences folder is made by the test.
    if (c.dock) {
        ASSERT_TRUE(QDir().mkpath(m_home.file(u"Library/Preferences"_s)));
        ASSERT_TRUE(PropertyList::writeFile(PlatformPaths::dockPlistPath(), *c.dock, PropertyList::Format::Binary));
    }
    EXPECT_EQ(AppReferenceProbes::dockPinnedBundleIdentifiers(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Preferences, DockProbeTest, testing::ValuesIn(dockCases()), [](const testing::TestParamInfo<DockCase> &info) {
        // GoogleTest needs these names to be unique and free of spaces and dashes, which limits
        // what DockCase::name may hold.
        return std::string(info.param.name);
    });

TEST(DockProbeFilesTest, DamagedOrFifoPreferencesGiveNothing)
{
    TempHome home;
    ASSERT_TRUE(QDir().mkpath(home.file(u"Library/Preferences"_s)));
    // The text opens with the binary format's marker, but no valid list follows it.
    ASSERT_TRUE(TreeFiles::writeFile(PlatformPaths::dockPlistPath(), "bplist00 truncated"));
    EXPECT_TRUE(AppReferenceProbes::dockPinnedBundleIdentifiers().isEmpty());
    // mkfifo fails when the path is taken, so the damaged file goes first.
    ASSERT_TRUE(QFile::remove(PlatformPaths::dockPlistPath()));
    // A plain open for reading blocks on a FIFO that has no writer, so a probe that treated it as
    // an ordinary file would hang here.
    ASSERT_EQ(::mkfifo(QFile::encodeName(PlatformPaths::dockPlistPath()).constData(), 0644), 0);
    EXPECT_TRUE(AppReferenceProbes::dockPinnedBundleIdentifiers().isEmpty());
}

class LaunchdProbeTest : public testing::Test
{
protected:
    // A job in `folder` whose program values have "@" for the system root's /Applications.
    void job(const QString &folder, const QString &name, const QVariantMap &plist)
    {
        ASSERT_TRUE(QDir().mkpath(folder));
        QVariantMap expanded;
        for (auto it = plist.cbegin(); it != plist.cend(); ++it) {
            QVariant value = it.value();
            // "@/Foo.app/x" becomes the Applications folder followed by "/Foo.app/x". Every "@" in
            // the value is replaced, so a path cannot hold one of its own.
            if (value.typeId() == QMetaType::QString)
                value = value.toString().replace(u'@', PlatformPaths::applicationsFolder());
            if (value.typeId() == QMetaType::QVariantList) {
                QVariantList list;
                // Items that are not strings pass through unchanged; mixed.plist needs its number
                // to stay a number.
                for (const QVariant &item : value.toList())
                    list << (item.typeId() == QMetaType::QString
                            ? QVariant(item.toString().replace(u'@', PlatformPaths::applicationsFolder()))
                            : item);
                value = list;
            }
            expanded.insert(it.key(), value);
        }
        ASSERT_TRUE(PropertyList::writeFile(folder + u'/' + name, expanded, PropertyList::Format::Xml));
    }

    QString apps(const QString &rest) const
    {
        return PlatformPaths::applicationsFolder() + rest;
    }

    TempHome m_home;
    AppSystemRoot m_root;
};

TEST_F(LaunchdProbeTest, BundlesUnderApplicationsNamedByTheThreeFolders)
{
    const QString userAgents = m_home.file(u"Library/LaunchAgents"_s);
    const QString agents = PlatformPaths::launchAgentsFolder();
    const QString daemons = PlatformPaths::launchDaemonsFolder();
    job(userAgents, u"foo.plist"_s, { { u"Program"_s, u"@/Foo.app/Contents/MacOS/foo"_s } });
    job(agents,
        u"bar.plist"_s,
        { { u"ProgramArguments"_s, QVariantList { u"@/Utilities/Bar.app/Contents/MacOS/bar"_s, u"-x"_s } } });
    // Both keys count when a job has both: One.app and Two.app are expected.
    job(daemons,
        u"both.plist"_s,
        { { u"Program"_s, u"@/One.app/Contents/MacOS/one"_s },
            { u"ProgramArguments"_s, QVariantList { u"@/Two.app/Contents/MacOS/two"_s } } });
    // The bundle path ends at the first ".app" in the text, which here lies inside ".apple", so
    // the set below has /My.app.
    job(daemons, u"apple.plist"_s, { { u"Program"_s, u"@/My.apple.app/Contents/MacOS/x"_s } });
    // Nothing from these.
    job(daemons, u"tool.plist"_s, { { u"Program"_s, u"@/Tools/backup"_s } });
    // No "@" here, so the lower-case path stays as written and must not match.
    job(agents, u"lower.plist"_s, { { u"Program"_s, u"/applications/Low.app/Contents/MacOS/x"_s } });
    // The tilde is not expanded to the home folder.
    job(agents, u"tilde.plist"_s, { { u"Program"_s, u"~/Applications/Home.app/Contents/MacOS/x"_s } });
    // The program is the first argument; a bundle path further along does not count.
    job(agents,
        u"later.plist"_s,
        { { u"ProgramArguments"_s, QVariantList { u"/usr/bin/open"_s, u"@/Later.app/Contents/MacOS/x"_s } } });
    // One item that is not a string voids the list, even with a good path first.
    job(agents, u"mixed.plist"_s, { { u"ProgramArguments"_s, QVariantList { u"@/Mixed.app/x"_s, qint64(1) } } });
    // The .plist ending is matched by case.
    job(agents, u"caps.PLIST"_s, { { u"Program"_s, u"@/Caps.app/Contents/MacOS/x"_s } });
    // Folders inside the three are not searched.
    job(agents + u"/nested"_s, u"deep.plist"_s, { { u"Program"_s, u"@/Deep.app/Contents/MacOS/x"_s } });
    // Not readable as lists: a dangling link, a FIFO, a folder and damaged text.
    ASSERT_TRUE(TreeFiles::makeLink(m_home.file(u"gone.plist"_s), daemons + u"/dangling.plist"_s));
    ASSERT_EQ(::mkfifo(QFile::encodeName(daemons + u"/fifo.plist"_s).constData(), 0644), 0);
    ASSERT_TRUE(QDir().mkpath(daemons + u"/folder.plist"_s));
    ASSERT_TRUE(TreeFiles::writeFile(daemons + u"/damaged.plist"_s, "<plist><dict><key>Program</key><string>"));

    EXPECT_EQ(AppReferenceProbes::launchdReferencedAppPaths(),
        (QSet<QString> { apps(u"/Foo.app"_s),
            apps(u"/Utilities/Bar.app"_s),
            apps(u"/One.app"_s),
            apps(u"/Two.app"_s),
            apps(u"/My.app"_s) }));
}

TEST_F(LaunchdProbeTest, NoFoldersNoPaths)
{
    EXPECT_TRUE(AppReferenceProbes::launchdReferencedAppPaths().isEmpty());
}

} // namespace
