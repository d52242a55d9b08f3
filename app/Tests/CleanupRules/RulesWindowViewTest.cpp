// The rules-and-configuration view over a real ~/.velmora/velmora.conf and a recording
// ~/.velmora/velmora.sh in a fresh home, with the real status model running it.
#include "CleanupRules/Views/RulesWindowView.h"

#include <ostream>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

#include "CleanupFixtures.h"
#include "Service/StatusModel.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TempHome.h"
#include "Support/TestUser.h"
#include "Support/WidgetChecks.h"

using namespace Qt::StringLiterals;
using WidgetChecks::child;

namespace
{

constexpr int kRulesWindowViewWaitMs = 30000;
const QString kPlaceholder = u"Click 'Run preview' to see what tonight's run would do."_s;

// The member order matters: the home is set up before the model and the view. On destruction the
// view goes first, then the model it points to, then the home.
class RulesWindowViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(m_home.file(u".velmora"_s)));
        m_view.resize(700, 520);
    }

    // Waits for a preview that is still running when a test ends early, so that its script doesn't
    // outlive the view and the temporary home.
    void TearDown() override
    {
        if (m_view.isPreviewRunning()) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return !m_view.isPreviewRunning(); }, kRulesWindowViewWaitMs));
        }
    }

    void write(const QString &relative, const QByteArray &bytes)
    {
        QFile file(m_home.file(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    // A service script that records each call, then runs `body`.
    void serviceScript(const QByteArray &body)
    {
        // Each call adds its arguments as one line to the calls file, before the body can fail or
        // be stopped. The file gets no execute bit, so the script has to be started through an
        // interpreter.
        write(u".velmora/velmora.sh"_s,
            "#!/bin/bash\necho \"$*\" >> \"$HOME/.velmora/calls\"\n" + body);
    }

    QStringList calls() const
    {
        QFile file(m_home.file(u".velmora/calls"_s));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

    QString configShown()
    {
        return child<QPlainTextEdit>(m_view, u"config"_s)->toPlainText();
    }

    QString previewShown()
    {
        return child<QPlainTextEdit>(m_view, u"preview"_s)->toPlainText();
    }

    QPushButton *runButton()
    {
        return child<QPushButton>(m_view, u"runPreview"_s);
    }

    // An ASSERT that fails here leaves this helper only, so the caller's own checks still run.
    void runToEnd()
    {
        QTest::mouseClick(runButton(), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !m_view.isPreviewRunning(); }, kRulesWindowViewWaitMs));
    }

    TempHome m_home;
    StatusModel m_model;
    RulesWindowView m_view { &m_model };
};

struct ConfigCase
{
    const char *name;
    // Null means that no file is written; an empty but non-null value writes an empty file. The
    // test therefore asks isNull and not isEmpty.
    QByteArray content;
    bool folder;
    // "<path>" stands for the configuration's path.
    QString shown;

    friend void PrintTo(const ConfigCase &c, std::ostream *os)
    {
        *os << c.name;
    }
};

class RulesWindowConfigTest : public RulesWindowViewTest, public ::testing::WithParamInterface<ConfigCase>
{
};

TEST_P(RulesWindowConfigTest, ShowsTheConfigurationOrTheMessage)
{
    const ConfigCase &c = GetParam();
    if (c.folder) {
        ASSERT_TRUE(QDir().mkpath(RulesWindowView::configPath()));
    } else if (!c.content.isNull()) {
        write(u".velmora/velmora.conf"_s, c.content);
    }
    m_view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_view));
    QString expected = c.shown;
    // The path is filled in only now, because the table of cases is built before a test has its
    // temporary home.
    expected.replace(u"<path>"_s, RulesWindowView::configPath());
    EXPECT_EQ(m_view.configText(), expected);
    EXPECT_EQ(configShown(), expected);
}

// A folder in the file's place and bytes that aren't UTF-8 give the same message as an absent
// file, while an empty file is shown as empty. The last case checks that markup appears as typed
// and that the final line breaks are kept.
INSTANTIATE_TEST_SUITE_P(Configs, RulesWindowConfigTest,
    ::testing::Values(ConfigCase { "Missing", QByteArray(), false, u"(config not found at <path>)"_s },
        ConfigCase { "Folder", QByteArray(), true, u"(config not found at <path>)"_s },
        ConfigCase { "Empty", QByteArray(""), false, QString() },
        ConfigCase { "NotUtf8", QByteArray("NVMe=/mnt/\xff\n"), false, u"(config not found at <path>)"_s },
        ConfigCase { "Unchanged", QByteArray("NVMe=\"/Volumes/NVMe\"\n# <b>é</b>\n\n"), false,
            u"NVMe=\"/Volumes/NVMe\"\n# <b>é</b>\n\n"_s }),
    [](const auto &info) { return std::string(info.param.name); });

// Read on show and on "Reload" only.
TEST_F(RulesWindowViewTest, ReloadReadsTheFileAgain)
{
    write(u".velmora/velmora.conf"_s, "RULES=()\n");
    m_view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_view));
    write(u".velmora/velmora.conf"_s, "RULES=(\"archive_old|$HOME/Downloads|Archive|30|\")\n");
    // The file on disk already has the new rule, yet the old text stays: the view does not follow
    // changes to the file by itself.
    EXPECT_EQ(configShown(), u"RULES=()\n"_s);
    QTest::mouseClick(child<QPushButton>(m_view, u"reload"_s), Qt::LeftButton);
    EXPECT_EQ(configShown(), u"RULES=(\"archive_old|$HOME/Downloads|Archive|30|\")\n"_s);
}

// Pressed twice quickly, the dry run runs once; the spinner stands in for the text meanwhile.
TEST_F(RulesWindowViewTest, RunPreviewTwiceRunsOnce)
{
    // The sleep keeps the run going long enough to check the disabled button and the spinner, and
    // lets the second attempt overlap the first.
    serviceScript("sleep 1\necho \"WOULD MOVE: $HOME/Downloads/a.iso -> Archive/Downloads\"\n");
    m_view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_view));
    EXPECT_EQ(previewShown(), kPlaceholder);
    QTest::mouseClick(runButton(), Qt::LeftButton);
    EXPECT_TRUE(m_view.isPreviewRunning());
    EXPECT_FALSE(runButton()->isEnabled());
    EXPECT_NE(child<QStackedWidget>(m_view, u"previewStack"_s)->currentWidget()->findChild<QWidget *>(u"spinner"_s),
        nullptr);
    // A disabled button ignores the click, so runPreview is also called directly, to show that the
    // method itself refuses a second run.
    QTest::mouseClick(runButton(), Qt::LeftButton);
    m_view.runPreview();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_view.isPreviewRunning(); }, kRulesWindowViewWaitMs));
    EXPECT_EQ(calls(), QStringList { u"dry-run"_s });
    EXPECT_TRUE(runButton()->isEnabled());
    const QString expected = u"WOULD MOVE: "_s + m_home.path() + u"/Downloads/a.iso -> Archive/Downloads"_s;
    EXPECT_EQ(m_view.previewText(), expected);
    EXPECT_EQ(previewShown(), expected);
}

struct OutputCase
{
    const char *name;
    QByteArray script;
    QString previewText;

    friend void PrintTo(const OutputCase &c, std::ostream *os)
    {
        *os << c.name;
    }
};

class RulesWindowOutputTest : public RulesWindowViewTest, public ::testing::WithParamInterface<OutputCase>
{
};

// What the preview shows of each kind of output, trimmed; the exit status plays no part.
TEST_P(RulesWindowOutputTest, ShowsTheTrimmedOutput)
{
    const OutputCase &c = GetParam();
    // 60 s becomes 0.6 s.
    ScopedEnvironment environment;
    // Has to be set before the run starts. PastTheLimit sleeps 30 s, far beyond the scaled 0.6 s,
    // so it is stopped, and the line printed before that is still shown.
    environment.set("VELMORA_TEST_TIME_SCALE", u"0.01"_s);
    serviceScript(c.script);
    runToEnd();
    EXPECT_EQ(m_view.previewText(), c.previewText);
    // Output that trims to nothing leaves previewText empty, but the widget goes back to the
    // placeholder.
    EXPECT_EQ(previewShown(), c.previewText.isEmpty() ? kPlaceholder : c.previewText);
}

// PastTheLimit uses exec, so sleep takes over the shell's own process and no child is left when
// that process is stopped.
INSTANTIATE_TEST_SUITE_P(Outputs, RulesWindowOutputTest,
    ::testing::Values(OutputCase { "WhiteSpaceOnly", "printf '  \\n\\t\\n'\n", QString() },
        OutputCase { "FailingScript", "echo 'ERROR: config not found'\nexit 1\n", u"ERROR: config not found"_s },
        OutputCase { "PastTheLimit", "echo 'before the limit'\nexec sleep 30\n", u"before the limit"_s },
        OutputCase { "Markup", "echo '<i>a</i> &lt;'\n", u"<i>a</i> &lt;"_s }),
    [](const auto &info) { return std::string(info.param.name); });

// "Open in TextEdit" hands the file to the desktop's opener, a recording one here.
TEST_F(RulesWindowViewTest, OpenHandsTheFileToTheDesktop)
{
    const QString tools = m_home.file(u"tools"_s);
    ASSERT_TRUE(QDir().mkpath(tools));
    const QString opener = tools + u"/xdg-open"_s;
    {
        QFile file(opener);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Prints one argument per line, so the comparison at the end also proves that the path was
        // the only argument. The text is written under a second name and then renamed, so the wait
        // for the final name can't see it half written.
        file.write("#!/bin/bash\nprintf '%s\\n' \"$@\" > \"$HOME/opened.part\" && mv \"$HOME/opened.part\" \"$HOME/opened\"\n");
        ASSERT_TRUE(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    ScopedEnvironment environment;
    // This folder goes in front, so its opener is found before an installed one, while mv is still
    // found further on.
    environment.set("PATH", tools + u':' + qEnvironmentVariable("PATH"));
    QTest::mouseClick(child<QPushButton>(m_view, u"openConfig"_s), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(m_home.file(u"opened"_s)); }, kRulesWindowViewWaitMs));
    QFile opened(m_home.file(u"opened"_s));
    ASSERT_TRUE(opened.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(opened.readAll()), RulesWindowView::configPath() + u'\n');
}

// Unreadable for the user, as root never finds it: the not-found text, not a crash.
TEST(RulesWindowAsUserTest, AConfigTheUserCannotReadShowsTheMessage)
{
    // The test runs twice. The first pass starts it again as an ordinary user, since root can read
    // a file whatever its permission bits say. The second pass is that child, which does the
    // checks and returns before it could start another.
    if (TestUser::isChild()) {
        const QString path = RulesWindowView::configPath();
        ASSERT_TRUE(QDir().mkpath(QDir::homePath() + u"/.velmora"_s));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("RULES=()\n");
        file.close();
        StatusModel model;
        RulesWindowView view(&model);
        view.loadConfig();
        EXPECT_EQ(view.configText(), u"RULES=()\n"_s);
        // Leaves the owner only the write bit. The load just before has shown that the same file
        // is readable with its normal bits, so the message comes from this change.
        ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::WriteOwner));
        view.loadConfig();
        EXPECT_EQ(view.configText(), u"(config not found at "_s + path + u')');
        return;
    }
    CleanupFixtures::rerunAsTestUser();
}

TEST_F(RulesWindowViewTest, Screenshot)
{
    write(u".velmora/velmora.conf"_s,
        "NVMe=\"/Volumes/NVMe\"\nRULES=(\n  \"archive_old|$HOME/Downloads|Archive/Downloads|30|\"\n)\n");
    serviceScript("echo '(NVMe not present)'\n");
    m_view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_view));
    // Nothing is compared here; the run has to be over so that the picture shows its output and
    // not the spinner.
    runToEnd();
    WidgetChecks::saveScreenshot(m_view, u"rules-window"_s);
}

} // namespace
