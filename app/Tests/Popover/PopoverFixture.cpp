#include "PopoverFixture.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include "Platform/NeighbourCallLog.h"
#include "Platform/PlatformPaths.h"
#include "Popover/Views/ActionsSection.h"
#include "Popover/Views/PopoverButton.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr int kPopoverFixtureWaitMs = 20000;

// A failed open is recorded as a test failure but returns only from this helper; the caller
// carries on. Existing content is replaced, so a flag or status can be rewritten freely.
void writeText(const QString &path, const QByteArray &text, bool executable = false)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(text);
    file.close();
    if (executable)
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// A file that does not exist yet reads as an empty list, meaning nothing was called. "a\nb\n"
// gives two entries, since the empty part after the last newline is dropped.
QStringList linesOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

} // namespace

void PopoverFixture::SetUp()
{
    NeighbourCallLog::clear();
    // Nothing the content asks for may leave this machine: every service at a closed port.
    for (const char *name : { "VELMORA_TEST_URL_serviceBaseURL", "VELMORA_TEST_URL_serviceFallbackBaseURL",
             "VELMORA_TEST_URL_manifestV1URL", "VELMORA_TEST_URL_productSiteURL" })
        m_env.set(name, u"http://127.0.0.1:1"_s);
    // Kept before the path is replaced: the symbols link below points into it and TearDown() puts
    // it back.
    m_previousBundle = PlatformPaths::bundlePath();
    const QString tools = m_bundle.path() + u"/Contents/Resources/tools"_s;
    // `list` exits 0 while ~/agent-loaded exists and 113 otherwise. `load` does not create that
    // flag, so a test that wants the agent loaded afterwards calls setAgentLoaded(true) itself.
    writeText(tools + u"/launchctl"_s,
        "#!/bin/bash\n"
        "echo \"$*\" >>\"$HOME/launchctl.log\"\n"
        "case \"$1\" in\n"
        "list) [ -e \"$HOME/agent-loaded\" ] && exit 0; exit 113 ;;\n"
        "load) cat \"$HOME/load-output\" 2>/dev/null; exit \"$(cat \"$HOME/load-status\" 2>/dev/null || echo 0)\" ;;\n"
        "*) exit 0 ;;\n"
        "esac\n",
        true);
    // The build's symbol set, so the content draws as users see it.
    QFile::link(m_previousBundle + u"/Contents/Resources/symbols"_s, m_bundle.path() + u"/Contents/Resources/symbols"_s);
    PlatformPaths::setBundlePath(m_bundle.path());
    m_model = std::make_unique<StatusModel>(nullptr, [](const QString &) { return std::nullopt; });
    installRecordingScript();
    // Comes after the model is made, because it also resets a field of the model.
    setAgentLoaded(true);
}

void PopoverFixture::TearDown()
{
    // The view holds a raw pointer to the model, so it goes first.
    m_view.reset();
    m_model.reset();
    PlatformPaths::setBundlePath(m_previousBundle);
}

nlohmann::json PopoverFixture::healthyStatus()
{
    ServiceStatus s;
    // Far in the future, so the status does not age with the day the tests run.
    s.timestamp = u"2099-01-01T00:00:00Z"_s;
    s.version = 1;
    s.nvmePath = u"/nonexistent/NVMe"_s;
    s.mounted = true;
    s.markerOk = true;
    // 200 GB free lies well above the warning at 40 and the critical level at 15. The byte fields
    // repeat the same amounts in decimal units: 200 × 10^9.
    s.internalFreeGb = 200;
    s.internalTotalGb = 500;
    s.internalFreeBytes = 200'000'000'000;
    s.internalTotalBytes = 500'000'000'000;
    s.nvmeFreeBytes = 750'000'000'000;
    s.nvmeTotalBytes = 1'000'000'000'000;
    s.lowSpaceWarnGb = 40;
    s.lowSpaceCriticalGb = 15;
    s.autoEnabled = true;
    s.quietHoursBlocked = u"9-19"_s;
    s.ruleCount = 4;
    s.appCachePathCount = 2;
    s.autoRelocateHour = 3;
    return s.toJson();
}

void PopoverFixture::writeStatus(const nlohmann::json &status)
{
    // The indented dump puts a space after each colon, as in `"paused": false`. The script's sed
    // matches exactly that text; a compact dump would leave `pause` and `resume` without effect.
    writeText(m_home.file(u".velmora/state/status.json"_s), QByteArray::fromStdString(status.dump(2)));
}

void PopoverFixture::removeStatus()
{
    QFile::remove(m_home.file(u".velmora/state/status.json"_s));
}

void PopoverFixture::installRecordingScript()
{
    // The call is logged before the hold loop, so commands() shows a held command while its effect
    // on the status is still pending. The loop gives up after 1200 sleeps of 0.05 s, about 60 s.
    // The argument count is kept apart because "$*" joins with spaces: one argument "a b" and two
    // arguments "a" "b" log alike.
    writeText(m_home.file(u".velmora/velmora.sh"_s),
        "#!/bin/bash\n"
        "printf '%s\\n' \"$*\" >>\"$HOME/commands.log\"\n"
        "printf '%s\\n' \"$#\" >\"$HOME/argc-$1\"\n"
        "for i in $(seq 1 1200); do [ -e \"$HOME/hold-$1\" ] || break; sleep 0.05; done\n"
        "status=\"$HOME/.velmora/state/status.json\"\n"
        "case \"$1\" in\n"
        "pause) sed -i 's/\"paused\": false/\"paused\": true/' \"$status\"; echo 'Paused.' ;;\n"
        "resume) sed -i 's/\"paused\": true/\"paused\": false/' \"$status\"; echo 'Resumed.' ;;\n"
        "list-cloud-roots) cat \"$HOME/cloud-roots\" 2>/dev/null ;;\n"
        "*) echo \"ran $*\" ;;\n"
        "esac\n",
        true);
}

void PopoverFixture::setAgentLoaded(bool loaded)
{
    const QString flag = m_home.file(u"agent-loaded"_s);
    if (loaded)
        writeText(flag, "");
    else
        QFile::remove(flag);
    // A null time replaces that of the last check, so the model holds no record of a check made
    // before the flag changed.
    m_model->setLastServiceLoadedCheck(QDateTime());
}

// Holds for every later `load` until set again; without it `load` prints nothing and exits 0.
void PopoverFixture::setLoadResult(int status, const QString &output)
{
    writeText(m_home.file(u"load-status"_s), QByteArray::number(status));
    writeText(m_home.file(u"load-output"_s), output.toUtf8());
}

void PopoverFixture::refreshModel()
{
    bool done = false;
    m_model->refresh([&done] { done = true; });
    // The wait runs the event loop, so a completion delivered through it can arrive.
    ASSERT_TRUE(QTest::qWaitFor([&done] { return done; }, kPopoverFixtureWaitMs));
}

void PopoverFixture::showContent()
{
    ContentViewActions actions;
    // Each call makes a callback that appends its own name to m_opened, so a test reads which
    // windows were asked for, and in what order.
    const auto opener = [this](const QString &name) {
        return [this, name] { m_opened << name; };
    };
    actions.openLog = opener(u"log"_s);
    actions.openRulesAndConfig = opener(u"rules"_s);
    actions.openDriveInspector = opener(u"inspect"_s);
    actions.openHelp = opener(u"help"_s);
    actions.openTransfers = opener(u"transfers"_s);
    actions.openStorageInspector = opener(u"storage inspector"_s);
    actions.openApps = opener(u"apps"_s);
    actions.openTwoPane = opener(u"tier"_s);
    actions.quit = opener(u"quit"_s);
    actions.closePopover = [this] { ++m_closeCalls; };
    actions.reportContentHeight = [this](double h) { m_heights << h; };
    m_junk.setOpenWindow(opener(u"junk"_s));
    ContentViewStores stores;
    m_freeSpace.setRunners(&m_freeSpaceRunner, &m_cloudOptimiser);
    stores.freeSpace = &m_freeSpace;
    stores.cloud = &m_cloud;
    stores.appRelocator = &m_appRelocator;
    stores.syncManager = &m_sync;
    stores.junkSwitches = &m_junkSwitches;
    stores.junk = &m_junk;
    stores.openLocalSnapshots = [this] { ++m_localSnapshotsCalls; };
    // Runs after the defaults are filled in, so a test can replace any of them; it has to be set
    // before showContent() is called.
    if (m_customise)
        m_customise(actions, stores);
    m_view = std::make_unique<ContentView>(m_model.get(), actions, stores);
    m_view->resize(ContentView::kWidth, 720);
    m_view->show();
    // Not the 5 s default: a loaded machine's display server may take longer to map a window.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_view.get(), kPopoverFixtureWaitMs));
    QTest::qWait(20);
}

QStringList PopoverFixture::commands() const
{
    return linesOf(m_home.file(u"commands.log"_s));
}

QStringList PopoverFixture::launchctlCalls() const
{
    return linesOf(m_home.file(u"launchctl.log"_s));
}

void PopoverFixture::hold(const QString &command)
{
    // Only the first word names the flag, matching the script's $1: "pause now" gives
    // ~/hold-pause. It must exist before the command reaches its loop, and holds every command
    // with that first word.
    writeText(m_home.file(u"hold-"_s + command.section(u' ', 0, 0)), "");
}

void PopoverFixture::release(const QString &command)
{
    QFile::remove(m_home.file(u"hold-"_s + command.section(u' ', 0, 0)));
}

PopoverButton *PopoverFixture::button(const QString &title) const
{
    // Null until showContent() has made the view.
    return m_view ? m_view->actionsSection()->button(title) : nullptr;
}

void PopoverFixture::writeTestFile(const QString &path, const QByteArray &text, bool executable)
{
    writeText(path, text, executable);
}

void PopoverFixture::click(QWidget *widget)
{
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, widget->rect().center());
}
