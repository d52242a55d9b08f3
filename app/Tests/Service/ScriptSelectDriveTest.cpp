// select-drive against configurations in every form a user may have written, and drive
// paths the configuration or the journal cannot carry.
#include <gtest/gtest.h>

#include <QDir>

#include "Support/ScriptHarness.h"
#include "Support/QtPrinters.h"

using namespace Qt::StringLiterals;

namespace
{

struct SelectCase {
    const char *name;
    const char *config; // "@OLD@" stands for the old drive's path
    const char *newName; // the new drive's folder name in the home
    int status;
    bool changes; // whether the service then uses the new drive
};

const SelectCase kSelectCases[] = {
    { "PlainLine", "NVMe=\"@OLD@\"\nRULES=()\n", "New", 0, true },
    { "Exported", "export NVMe=\"@OLD@\"\nRULES=()\n", "New", 0, true },
    { "Indented", "  NVMe='@OLD@'\n", "New", 0, true },
    { "Twice", "NVMe=\"@OLD@\"\n\tNVMe=\"@OLD@\"\n", "New", 0, true },
    { "Missing", "RULES=()\n", "New", 0, true },
    { "LastLineWithoutLineFeed", "RULES=()\nNVMe=\"@OLD@\"", "New", 0, true },
    { "Declared", "declare -x NVMe=\"@OLD@\"\nRULES=()\n", "New", 0, true },
    { "Typeset", "typeset NVMe=\"@OLD@\"\n", "New", 0, true },
    { "SharedLine", "NVMe=\"@OLD@\"; WATCH_INTERVAL_SECS=7\n", "New", 0, true },
    { "ReadOnlySetting", "readonly NVMe=\"@OLD@\"\n", "New", 1, false },
    { "TabInPath", "NVMe=\"@OLD@\"\n", "New\tDrive", 2, false },
    { "OtherControlCharacter", "NVMe=\"@OLD@\"\n", "New\x01", 2, false },
};

class SelectDriveTest : public ScriptCaseTest<SelectCase>
{
};

TEST_P(SelectDriveTest, WritesTheSettingOrSaysItCouldNot)
{
    const SelectCase &c = GetParam();
    const QString oldDrive = m_home.file(u"Old"_s);
    const QString newDrive = m_home.file(QString::fromUtf8(c.newName));
    QDir().mkpath(oldDrive);
    QDir().mkpath(newDrive);
    const QString config = QString::fromUtf8(c.config).replace(u"@OLD@"_s, oldDrive);
    m_script.writeConfig(config);

    const auto r = m_script.run({ u"select-drive"_s, newDrive });
    EXPECT_EQ(r.status, c.status) << r.output.toStdString();
    EXPECT_EQ(r.output.contains(u"Updated NVMe path to: "_s + newDrive), c.status == 0) << r.output.toStdString();
    // What the service reads back from the file is what it will use.
    const auto used = m_script.eval(u"load_cfg; printf '%s' \"$NVMe\""_s);
    EXPECT_EQ(used.output, c.changes ? newDrive : oldDrive);
    if (!c.changes)
        EXPECT_EQ(m_script.readFile(m_script.velmoraDir() + u"/velmora.conf"_s), config);
}

// A setting that shares its line with the drive's keeps its value when the drive is rewritten.
TEST_F(ScriptTest, ASettingOnTheDrivesLineSurvivesTheRewrite)
{
    const QString oldDrive = m_home.file(u"Old"_s);
    const QString newDrive = m_home.file(u"New"_s);
    QDir().mkpath(oldDrive);
    QDir().mkpath(newDrive);
    m_script.writeConfig(u"NVMe=\""_s + oldDrive + u"\"; WATCH_INTERVAL_SECS=7\n"_s);
    const auto r = m_script.run({ u"select-drive"_s, newDrive });
    EXPECT_EQ(r.status, 0) << r.output.toStdString();
    const auto used = m_script.eval(u"load_cfg; printf '%s %s' \"$NVMe\" \"$WATCH_INTERVAL_SECS\""_s);
    EXPECT_EQ(used.output, newDrive + u" 7"_s);
}

INSTANTIATE_TEST_SUITE_P(Forms, SelectDriveTest, ::testing::ValuesIn(kSelectCases), CaseName());

} // namespace
