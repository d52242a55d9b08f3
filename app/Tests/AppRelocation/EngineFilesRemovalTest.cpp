// Both ways of removing an item over real trees: everything below a folder goes, no link is
// followed out of it, and a missing item is a failure.
#include <functional>
#include <ostream>

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include "AppCatalogue/EngineFiles.h"
#include "Support/TreeFiles.h"

using namespace Qt::StringLiterals;

namespace
{

struct Remover {
    const char *name;
    std::function<EngineFiles::Outcome(const QString &)> remove;

    friend void PrintTo(const Remover &r, std::ostream *os)
    {
        *os << r.name;
    }
};

const Remover kRemovers[] = {
    { "OneThread", EngineFiles::removeItem },
    { "OnThreads", EngineFiles::removeItemOnThreads },
};

class EngineFilesRemovalTest : public ::testing::TestWithParam<Remover>
{
protected:
    QString at(const QString &relative) const
    {
        return m_dir.path() + u'/' + relative;
    }
    void put(const QString &relative, const QByteArray &content = "x")
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(at(relative)).path()));
        ASSERT_TRUE(TreeFiles::writeFile(at(relative), content));
    }
    QTemporaryDir m_dir;
};

TEST_P(EngineFilesRemovalTest, AFolderGoesWholeAndWhatItsLinksReachStays)
{
    // Enough files in enough folders that several threads share them.
    for (int folder = 0; folder < 12; ++folder) {
        for (int file = 0; file < 60; ++file)
            put(u"Big.app/Contents/Resources/%1/%2.bin"_s.arg(folder).arg(file));
    }
    put(u"Big.app/Contents/.hidden"_s);
    ASSERT_TRUE(QDir().mkpath(at(u"Big.app/Contents/Empty"_s)));
    put(u"outside/kept.txt"_s, "kept");
    ASSERT_TRUE(TreeFiles::makeLink(at(u"outside"_s), at(u"Big.app/Contents/folder-link"_s)));
    ASSERT_TRUE(TreeFiles::makeLink(at(u"outside/kept.txt"_s), at(u"Big.app/Contents/file-link"_s)));
    ASSERT_TRUE(TreeFiles::makeLink(at(u"nowhere"_s), at(u"Big.app/Contents/dangling"_s)));

    ASSERT_TRUE(GetParam().remove(at(u"Big.app"_s)));
    EXPECT_FALSE(QFileInfo::exists(at(u"Big.app"_s)));
    EXPECT_FALSE(QFileInfo(at(u"Big.app"_s)).isSymLink());
    EXPECT_TRUE(QFileInfo(at(u"outside/kept.txt"_s)).isFile());
}

TEST_P(EngineFilesRemovalTest, AFileOrALinkIsRemovedItselfAndNothingThereFails)
{
    put(u"target.txt"_s, "target");
    ASSERT_TRUE(TreeFiles::makeLink(at(u"target.txt"_s), at(u"link"_s)));
    ASSERT_TRUE(GetParam().remove(at(u"link"_s)));
    EXPECT_FALSE(QFileInfo(at(u"link"_s)).isSymLink());
    EXPECT_TRUE(QFileInfo(at(u"target.txt"_s)).isFile());
    ASSERT_TRUE(GetParam().remove(at(u"target.txt"_s)));
    EXPECT_FALSE(QFileInfo::exists(at(u"target.txt"_s)));

    const EngineFiles::Outcome missing = GetParam().remove(at(u"missing"_s));
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().startsWith(u"Couldn’t remove “"_s + at(u"missing"_s) + u"”: "_s))
        << missing.error().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Removers,
    EngineFilesRemovalTest,
    ::testing::ValuesIn(kRemovers),
    [](const ::testing::TestParamInfo<Remover> &info) { return std::string(info.param.name); });

} // namespace
