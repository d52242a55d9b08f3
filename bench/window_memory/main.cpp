// The application's memory at idle, as a returning user launches it with the simple window open,
// then after walks through every window it has (each opened as its menu opens it, left to
// paint and load, and closed as its close button closes it): after the start, after one walk
// and after each further walk. Two runs side by side, each a fresh process of the real
// application on a private X display under openbox with a tray: closed windows kept whole, as
// they were kept before, and closed windows released. Prints VmRSS with its anonymous, file and
// shared-memory parts, the PSS and the allocator's heap in use and free inside it, what each
// window still held once closed and what it added on each walk, and the slowest reopening. The
// file-backed part moves by most of a megabyte from run to run with what else the machine
// holds, so the goal on repeated walks is printed on the anonymous memory and the heap in use as
// well as on RSS.
// Goals: after a walk at most 15 MB above the start; the last walk no higher than the first;
// every window back within 0.3 s.
//
//   bench_window_memory [--idle SECONDS] [--walks N]   (idle before each figure, default 20;
//                                                       walks, default 3, at least 2)
//   bench_window_memory --windows NAME,NAME [...]      (walk only these windows: a window whose
//                                                       own shows keep adding is found alone)
//   bench_window_memory --run kept|released [...]      (one run in this process, raw lines)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <malloc.h>
#include <map>
#include <optional>
#include <signal.h>
#include <string_view>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include "AppShell/AppDelegate.h"
#include "AppShell/AppShellHarness.h"
#include "Foundation/DesktopActions.h"
#include "Platform/PlatformPaths.h"
#include "Platform/UserDefaults.h"
#include "Platform/Views/ActivationPolicy.h"
#include "Platform/Views/HiddenWindowRelease.h"
#include "Setup/LegalAcceptance.h"
#include "Setup/LegalDocument.h"
#include "Support/RunningDesktop.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TempHome.h"
#include "Support/TrayHost.h"
#include "Support/XvfbDisplay.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr int kWaitMs = 30000;
// What a window is given to load and paint before it closes, and to give back after.
constexpr int kShownMs = 1500;
constexpr int kClosedMs = 2500;
constexpr double kReopenGoal = 0.3;

struct Figures {
    double rss = 0, anon = 0, file = 0, shmem = 0, pss = 0;
    // The allocator's own count of what is allocated (small blocks and mapped ones) and of what
    // is free but still held inside its heap.
    double heapUsed = 0, heapFree = 0;
};

double kilobytesIn(const QByteArray &text, const QByteArray &key)
{
    for (const QByteArray &line : text.split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toDouble();
    }
    return 0;
}

Figures figures()
{
    QFile status(u"/proc/self/status"_s);
    QFile rollup(u"/proc/self/smaps_rollup"_s);
    status.open(QIODevice::ReadOnly);
    rollup.open(QIODevice::ReadOnly);
    const QByteArray s = status.readAll();
    const QByteArray r = rollup.readAll();
    const struct mallinfo2 heap = mallinfo2();
    constexpr double kMegabyte = 1024.0 * 1024.0;
    return { kilobytesIn(s, "VmRSS:") / 1024,
        kilobytesIn(s, "RssAnon:") / 1024,
        kilobytesIn(s, "RssFile:") / 1024,
        kilobytesIn(s, "RssShmem:") / 1024,
        kilobytesIn(r, "Pss:") / 1024,
        double(heap.uordblks + heap.hblkhd) / kMegabyte,
        double(heap.fordblks) / kMegabyte };
}

void idle(int ms)
{
    QTest::qWait(ms);
}

struct Window {
    QString name;
    std::function<void(AppDelegate &)> open;
};

std::vector<Window> everyWindow()
{
    std::vector<Window> windows = {
        { u"Settings"_s,
            [](AppDelegate &app) {
                app.openPreferences();
            } },
        { u"Cloud Accounts"_s,
            [](AppDelegate &app) {
                app.openRemotesWindow(std::nullopt);
            } },
        { u"Bridge Activity"_s, &AppDelegate::openRuzodaActivityWindow },
        { u"Log"_s, &AppDelegate::openLogWindow },
        { u"Rules & Config"_s, &AppDelegate::openRulesWindow },
        { u"Inspect"_s, &AppDelegate::openInspectWindow },
        { u"Help"_s, &AppDelegate::openHelpWindow },
        { u"Choose Drive"_s, &AppDelegate::openDriveSelector },
        { u"Transfer Drive"_s,
            [](AppDelegate &app) {
                app.openDriveTransferWindow(TransferMode::Transfer);
            } },
        { u"Transfers"_s, &AppDelegate::openTransfersWindow },
        { u"Storage Inspector"_s, &AppDelegate::openStorageInspector },
        { u"Apps"_s, &AppDelegate::openAppsWindow },
        { u"Tier"_s, &AppDelegate::openTwoPaneWindow },
        { u"Charts"_s, &AppDelegate::openChartsWindow },
        { u"Job Insights"_s, &AppDelegate::openJobInsights },
        { u"Auto Rules"_s, &AppDelegate::openAutoRules },
        { u"Collab Sync"_s, &AppDelegate::openCollabSync },
        { u"Local Snapshots"_s, &AppDelegate::openLocalSnapshotsWindow },
        { u"Restore Points"_s, &AppDelegate::openRestorePointsWindow },
        { u"Verify Configuration"_s, &AppDelegate::openVerifyConfiguration },
        { u"Zozi Zore"_s, &AppDelegate::openJunkWindow },
        { u"About"_s, &AppDelegate::menuAbout },
        { u"Uninstall"_s, &AppDelegate::openUninstallWizard },
        { u"Full Disk Access"_s, &AppDelegate::showFullDiskAccessPrompt },
    };
    for (const LegalDocument document : kAllLegalDocuments) {
        windows.push_back({ legalDocumentTitle(document), [document](AppDelegate &app) {
                               app.openLegalDocument(legalDocumentTitle(document), legalDocumentRawValue(document));
                           } });
    }
    return windows;
}

// Every window, or only those named; none when a name is no window's.
std::optional<std::vector<Window>> chosenWindows(const QStringList &only)
{
    std::vector<Window> windows = everyWindow();
    for (const QString &name : only) {
        if (std::none_of(windows.begin(), windows.end(), [&](const Window &window) { return window.name == name; })) {
            std::fprintf(stderr, "no window is named %s\n", qPrintable(name));
            return std::nullopt;
        }
    }
    if (!only.isEmpty())
        std::erase_if(windows, [&](const Window &window) { return !only.contains(window.name); });
    return windows;
}

QList<QWidget *> shownWindows()
{
    QList<QWidget *> shown;
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && window->windowType() != Qt::Popup && window->windowType() != Qt::ToolTip
            && !window->windowFlags().testFlag(Qt::BypassWindowManagerHint))
            shown.append(window);
    }
    return shown;
}

struct Step {
    QString name;
    // Seconds from the ask to the window exposed and painted; negative when none came.
    double open = -1;
    Figures closed;
};

// Opens the window, waits until it is on screen, lets it load, then closes every window but the
// simple one.
Step walkOne(AppDelegate &app, const Window &window, QWidget *simple)
{
    Step step { window.name };
    const QList<QWidget *> before = shownWindows();
    QElapsedTimer clock;
    clock.start();
    window.open(app);
    QWidget *opened = nullptr;
    const bool appeared = QTest::qWaitFor(
        [&] {
            for (QWidget *shown : shownWindows()) {
                if (!before.contains(shown) && shown->windowHandle() && shown->windowHandle()->isExposed()) {
                    opened = shown;
                    return true;
                }
            }
            return false;
        },
        5000);
    if (appeared) {
        // The expose paints the window before control comes back here.
        step.open = double(clock.nsecsElapsed()) / 1e9;
    }
    idle(kShownMs);
    for (QWidget *shown : shownWindows()) {
        if (shown != simple)
            shown->close();
    }
    idle(kClosedMs);
    step.closed = figures();
    return step;
}

void printFigures(const char *mode, const char *when, const Figures &f)
{
    std::printf("FIG %s %s %.1f %.1f %.1f %.1f %.1f %.2f %.2f\n",
        mode,
        when,
        f.rss,
        f.anon,
        f.file,
        f.shmem,
        f.pss,
        f.heapUsed,
        f.heapFree);
    std::fflush(stdout);
}

// One run of the application in this process.
int runApplication(int argc, char **argv, bool release, int idleMs, int walks, const std::vector<Window> &windows)
{
    const char *mode = release ? "released" : "kept";
    XvfbDisplay xvfb;
    if (xvfb.display().isEmpty()) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    qputenv("DISPLAY", xvfb.display().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication qapp(argc, argv);
    QApplication::setApplicationName(u"Velmora"_s);
    QApplication::setQuitOnLastWindowClosed(false);
    PlatformPaths::setBundlePath(QStringLiteral(VELMORA_BUNDLE_DIR));
    RunningWindowManager windowManager;
    TrayHost tray;
    QString why;
    if (!windowManager.running() || !tray.start(&why)) {
        std::fprintf(stderr, "no window manager or tray: %s\n", qPrintable(why));
        return 1;
    }
    TempHome home;
    ScopedEnvironment environment;
    pointServicesAtClosedPort(environment);
    // A returning user: terms accepted, the service installed and its agent in place, the
    // simple window's welcome seen.
    LegalAcceptance::shared().reload();
    LegalAcceptance::shared().accept();
    const QString jobPid = installReturningUsersService(home.path());
    UserDefaults::shared().setValue(u"UIMode"_s, u"simple"_s);
    UserDefaults::shared().setValue(u"SimpleWelcomeSeen"_s, true);

    int status = 0;
    {
        AppDelegate app(Neighbours::current());
        PreferencesOpener::setApplicationDelegate(&app);
        ActivationPolicy::shared().setPolicy(ActivationPolicy::Policy::Accessory);
        HiddenWindowRelease::setEnabled(release);
        app.applicationDidFinishLaunching();
        // Up once the tray icon is there; then the user opens the application, as a second launch
        // asks the running one.
        QWidget *simple = nullptr;
        const bool up = QTest::qWaitFor([&] { return app.statusItem() != nullptr; }, kWaitMs);
        if (up)
            app.handleInstanceMessage(QString::fromUtf16(DesktopActions::kReopen));
        if (!up || !QTest::qWaitFor([&] { return (simple = app.simpleWindow()) && simple->isVisible(); }, kWaitMs)) {
            std::fprintf(stderr, "the simple window never came\n");
            status = 1;
        } else {
            idle(idleMs);
            printFigures(mode, "start", figures());
            std::vector<double> reopen(windows.size(), -1);
            for (int walk = 1; walk <= walks; ++walk) {
                Figures last = figures();
                for (std::size_t i = 0; i < windows.size(); ++i) {
                    const Step step = walkOne(app, windows[i], simple);
                    if (walk == 1) {
                        std::printf("WIN %s %s|%.3f|%.1f|%.1f|%.1f\n",
                            mode,
                            qPrintable(step.name),
                            step.open,
                            step.closed.rss - last.rss,
                            step.closed.anon - last.anon,
                            step.closed.shmem - last.shmem);
                    } else {
                        reopen[i] = std::max(reopen[i], step.open);
                    }
                    // In KB: what a later walk adds is a few hundred KB spread over the windows.
                    std::printf("STEP %s walk%d %s|%.0f|%.0f|%.0f\n",
                        mode,
                        walk,
                        qPrintable(step.name),
                        (step.closed.anon - last.anon) * 1024,
                        (step.closed.heapUsed - last.heapUsed) * 1024,
                        (step.closed.heapFree - last.heapFree) * 1024);
                    last = step.closed;
                }
                idle(idleMs);
                printFigures(mode, qPrintable(u"walk%1"_s.arg(walk)), figures());
            }
            for (std::size_t i = 0; i < windows.size(); ++i)
                std::printf("REOPEN %s %s|%.3f\n", mode, qPrintable(windows[i].name), reopen[i]);
        }
        std::fflush(stdout);
        PreferencesOpener::setApplicationDelegate(nullptr);
        if (const qint64 job = readPid(jobPid); processAlive(job))
            ::kill(static_cast<pid_t>(job), SIGKILL);
        // The delegate's teardown is not measured: the figures are out.
        std::fflush(stdout);
        std::_Exit(status);
    }
    return status;
}

struct Run {
    std::map<QString, Figures> figures;
    std::vector<std::pair<QString, QStringList>> windows;
    std::map<QString, double> reopen;
    // Per window and walk, in KB: anon and heap in use after its close, over the step before.
    std::map<QString, std::map<int, std::pair<double, double>>> steps;
};

Run parse(const QByteArray &output)
{
    Run run;
    for (const QByteArray &raw : output.split('\n')) {
        const QString line = QString::fromUtf8(raw);
        if (line.startsWith(u"FIG "_s)) {
            const QStringList parts = line.split(u' ');
            if (parts.size() == 10)
                run.figures[parts[2]] = { parts[3].toDouble(),
                    parts[4].toDouble(),
                    parts[5].toDouble(),
                    parts[6].toDouble(),
                    parts[7].toDouble(),
                    parts[8].toDouble(),
                    parts[9].toDouble() };
        } else if (line.startsWith(u"WIN "_s)) {
            const QStringList fields = line.section(u' ', 2).split(u'|');
            run.windows.emplace_back(fields.value(0), fields.mid(1));
        } else if (line.startsWith(u"STEP "_s)) {
            const int walk = line.section(u' ', 2, 2).mid(4).toInt();
            const QStringList fields = line.section(u' ', 3).split(u'|');
            run.steps[fields.value(0)][walk] = { fields.value(1).toDouble(), fields.value(2).toDouble() };
        } else if (line.startsWith(u"REOPEN "_s)) {
            const QStringList fields = line.section(u' ', 2).split(u'|');
            run.reopen[fields.value(0)] = fields.value(1).toDouble();
        }
    }
    return run;
}

Run runChild(const QString &self, const char *mode, int idleSeconds, int walks, const QStringList &only)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(self,
        { u"--run"_s,
            QString::fromLatin1(mode),
            u"--idle"_s,
            QString::number(idleSeconds),
            u"--walks"_s,
            QString::number(walks),
            u"--windows"_s,
            only.join(u',') });
    child.waitForFinished(-1);
    const QByteArray output = child.readAllStandardOutput();
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        std::fprintf(stderr, "the %s run failed:\n%s\n", mode, output.constData());
    return parse(output);
}

} // namespace

int main(int argc, char **argv)
{
    int idleSeconds = 20;
    int walks = 3;
    const char *run = nullptr;
    QStringList only;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string_view(argv[i]) == "--idle")
            idleSeconds = std::max(1, std::atoi(argv[i + 1]));
        if (std::string_view(argv[i]) == "--walks")
            walks = std::max(2, std::atoi(argv[i + 1]));
        if (std::string_view(argv[i]) == "--run")
            run = argv[i + 1];
        if (std::string_view(argv[i]) == "--windows")
            only = QString::fromLocal8Bit(argv[i + 1]).split(u',', Qt::SkipEmptyParts);
    }
    const std::optional<std::vector<Window>> windows = chosenWindows(only);
    if (!windows)
        return 1;
    if (run)
        return runApplication(argc, argv, std::string_view(run) == "released", idleSeconds * 1000, walks, *windows);

    const QString self = QString::fromLocal8Bit(argv[0]);
    std::printf("Each figure after %d s idle, in MB.\n", idleSeconds);
    std::fflush(stdout);
    const Run kept = runChild(self, "kept", idleSeconds, walks, only);
    const Run released = runChild(self, "released", idleSeconds, walks, only);
    if (kept.figures.size() < std::size_t(walks) + 1 || released.figures.size() < std::size_t(walks) + 1)
        return 1;

    std::printf("\n%-40s %7s %7s %7s %7s %7s %9s %9s\n", "", "RSS", "anon", "file", "shmem", "PSS", "heap used",
        "heap free");
    std::vector<std::pair<QString, QString>> whens = { { u"start"_s, u"start, simple window open"_s } };
    for (int walk = 1; walk <= walks; ++walk)
        whens.emplace_back(u"walk%1"_s.arg(walk), u"after walk %1 through every window"_s.arg(walk));
    for (const auto &[name, label] :
        { std::pair { "closed windows kept whole", &kept }, std::pair { "closed windows released", &released } }) {
        std::printf("%s\n", name);
        for (const auto &[when, text] : whens) {
            const Figures &f = label->figures.at(when);
            std::printf("  %-38s %7.1f %7.1f %7.1f %7.1f %7.1f %9.2f %9.2f\n",
                qPrintable(text),
                f.rss,
                f.anon,
                f.file,
                f.shmem,
                f.pss,
                f.heapUsed,
                f.heapFree);
        }
    }

    std::printf("\nWhat each window still held once closed (first walk, MB: RSS, anon, shmem; kept | released)\n");
    for (std::size_t i = 0; i < kept.windows.size() && i < released.windows.size(); ++i) {
        const QStringList &k = kept.windows[i].second;
        const QStringList &r = released.windows[i].second;
        std::printf("  %-28s %6s %6s %6s | %6s %6s %6s\n",
            qPrintable(kept.windows[i].first),
            qPrintable(k.value(1)),
            qPrintable(k.value(2)),
            qPrintable(k.value(3)),
            qPrintable(r.value(1)),
            qPrintable(r.value(2)),
            qPrintable(r.value(3)));
    }

    // Where a later walk ends higher than the one before: a window that keeps more each time it
    // is shown, or whose churn leaves holes in the heap.
    std::printf("\nWhat each window added on each walk (released, KB: anon / heap in use)\n");
    for (const auto &[name, unused] : released.windows) {
        std::printf("  %-28s", qPrintable(name));
        const auto byWalk = released.steps.find(name);
        for (int walk = 1; byWalk != released.steps.end() && walk <= walks; ++walk) {
            if (const auto found = byWalk->second.find(walk); found != byWalk->second.end())
                std::printf(" %6.0f /%5.0f", found->second.first, found->second.second);
        }
        std::printf("\n");
    }

    double slowest = 0;
    QString slowestName;
    std::printf("\nSlowest reopening of each window (walks 2 and 3, s; kept | released)\n");
    for (const auto &[name, seconds] : released.reopen)
        std::printf("  %-28s %6.3f | %6.3f\n",
            qPrintable(name),
            kept.reopen.count(name) ? kept.reopen.at(name) : -1.0,
            seconds);
    for (const auto &[name, seconds] : released.reopen) {
        if (seconds > slowest) {
            slowest = seconds;
            slowestName = name;
        }
        if (seconds < 0)
            std::printf("  %s never came back\n", qPrintable(name));
    }
    const Figures &start = released.figures.at(u"start"_s);
    const Figures &one = released.figures.at(u"walk1"_s);
    const Figures &last = released.figures.at(u"walk%1"_s.arg(walks));
    const Figures &keptOne = kept.figures.at(u"walk1"_s);
    std::printf("\nslowest reopening (released): %s, %.3f s (goal: at most %.1f s)\n",
        qPrintable(slowestName),
        slowest,
        kReopenGoal);
    std::printf("after one walk, above the start: %.1f MB (goal: at most 15 MB)\n", one.rss - start.rss);
    std::printf("after %d walks, above one: RSS %.1f, anon %.1f, heap in use %.2f MB (goal: at most 0)\n",
        walks,
        last.rss - one.rss,
        last.anon - one.anon,
        last.heapUsed - one.heapUsed);
    std::printf(
        "ratio after one walk (released / kept): RSS %.3f, PSS %.3f\n", one.rss / keptOne.rss, one.pss / keptOne.pss);
    return 0;
}
