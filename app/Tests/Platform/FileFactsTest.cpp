/*
 * Checks two facts read from the file system: whether a path is hidden, by a dot name or by its
 * folder's .hidden list, and whether it is a package folder. Each test builds a small tree in a
 * temporary home and then runs a table of paths against it.
 */
#include "Platform/FileFacts.h"

#include <gtest/gtest.h>

#include <QDir>

#include "Support/TempHome.h"
#include "Support/TreeFiles.h"

using namespace Qt::StringLiterals;

namespace
{

TEST(FileFactsTest, HiddenIsADotNameOrANameTheFoldersListHolds)
{
    TempHome home;
    const QString folder = home.file(u"Work/site"_s);
    ASSERT_TRUE(QDir().mkpath(folder));
    // Mixed line endings, an empty line and a name with a blank: the set expected below drops the
    // carriage return and the empty line but keeps the inner blank.
    ASSERT_TRUE(TreeFiles::writeFile(folder + u"/.hidden"_s, "secret.txt\r\nprivate\n\nsp ace\n"));
    const QString linked = home.file(u"Work/linked"_s);
    ASSERT_TRUE(QDir().mkpath(linked));
    ASSERT_TRUE(TreeFiles::makeLink(folder + u"/.hidden"_s, linked + u"/.hidden"_s));
    const QString huge = home.file(u"Work/huge"_s);
    ASSERT_TRUE(QDir().mkpath(huge));
    // "big" stands on the first line, so its not being hidden shows that an oversized list is
    // refused whole, not read up to a limit.
    ASSERT_TRUE(TreeFiles::writeFile(huge + u"/.hidden"_s, "big\n" + QByteArray(2 * 1024 * 1024, 'x')));

    struct Case {
        QString path;
        bool hidden;
    };
    // The listed names are never created, so the answer comes from the name and the list alone.
    // Names must match whole and in case: Secret.txt and secret.txt.bak do not match secret.txt.
    const Case cases[] = {
        { folder + u"/.env"_s, true },
        { folder + u"/.hidden"_s, true },
        { folder + u"/secret.txt"_s, true },
        { folder + u"/private"_s, true },
        { folder + u"/sp ace"_s, true },
        { folder + u"/Secret.txt"_s, false },
        { folder + u"/secret.txt.bak"_s, false },
        { folder + u"/index.html"_s, false },
        // A list reached through a link, or too large to be one, lists nothing.
        { linked + u"/secret.txt"_s, false },
        { huge + u"/big"_s, false },
        { u"/"_s, false },
    };
    for (const Case &c : cases)
        EXPECT_EQ(FileFacts::isHidden(c.path), c.hidden) << c.path.toStdString();
    EXPECT_EQ(FileFacts::hiddenNames(folder), (QSet<QByteArray> { "secret.txt", "private", "sp ace" }));
    EXPECT_TRUE(FileFacts::hiddenNames(home.file(u"Work/missing"_s)).isEmpty());
}

TEST(FileFactsTest, PackagesAreFoldersWithABundleSuffix)
{
    TempHome home;
    const QString base = home.file(u"Apps"_s);
    for (const char16_t *name : { u"Tool.app",
             u"Ext.appex",
             u"Res.bundle",
             u"Kit.framework",
             u"In.plugin",
             u"Drv.kext",
             u"Svc.xpc",
             u"Notes.rtfd",
             u"Setup.pkg",
             u"Loud.APP",
             u"Plain",
             u"Tool.appx" })
        ASSERT_TRUE(QDir().mkpath(base + u'/' + QString::fromUtf16(name)));
    // A plain file and a link with the right suffix separate the folder check from the suffix
    // check.
    ASSERT_TRUE(TreeFiles::writeFile(base + u"/file.app"_s, "not a folder"));
    ASSERT_TRUE(TreeFiles::makeLink(base + u"/Tool.app"_s, base + u"/Link.app"_s));

    struct Case {
        const char16_t *name;
        bool package;
    };
    const Case cases[] = {
        { u"Tool.app", true },
        { u"Ext.appex", true },
        { u"Res.bundle", true },
        { u"Kit.framework", true },
        { u"In.plugin", true },
        { u"Drv.kext", true },
        { u"Svc.xpc", true },
        { u"Notes.rtfd", true },
        { u"Setup.pkg", true },
        { u"Loud.APP", true },
        { u"Plain", false },
        { u"Tool.appx", false },
        { u"file.app", false },
        { u"Link.app", false },
        { u"Missing.app", false },
    };
    for (const Case &c : cases) {
        const QString path = base + u'/' + QString::fromUtf16(c.name);
        EXPECT_EQ(FileFacts::isPackage(path), c.package) << path.toStdString();
    }
    // The suffix test looks at the name alone, so it accepts the same missing path that isPackage
    // refused above.
    EXPECT_TRUE(FileFacts::hasPackageSuffix(u"Missing.app"_s));
}

} // namespace
