/*
 * Builds one scrolling page of setting boxes and keeps it in step with the services passed in. The
 * constructor creates the boxes, connects the services' change signals to the render methods and
 * then calls those once, so the widgets must exist before a render runs. Input goes the other way,
 * from a control to its service or to stored settings. Renders that set a check box or refill the
 * menu block that widget's signals, so showing a value doesn't write it back. A showing asked for
 * by the program probes the outside state again.
 */
#include "Preferences/Views/AdvancedPane.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include "Foundation/AppVersion.h"
#include "Foundation/LoginItem.h"
#include "CleanupRules/CleanupCoordinator.h"
#include "Foundation/ConfigFile.h"
#include "Foundation/FstabAuditor.h"
#include "Foundation/FullDiskAccess.h"
#include "Junk/GlobalHotKey.h"
#include "Junk/JunkHotKeys.h"
#include "Junk/JunkSettings.h"
#include "Junk/JunkSwitches.h"
#include "Platform/AppBus.h"
#include "Platform/PlatformTexts.h"
#include "Platform/PlatformTools.h"
#include "Platform/UserDefaults.h"
#include "Platform/Views/SymbolImage.h"
#include "Platform/Workspace.h"
#include "Preferences/DiscoverySetting.h"
#include "Preferences/ShortcutChoices.h"
#include "Preferences/Views/CurtainTuningBox.h"
#include "Preferences/Views/LegacyMountBox.h"
#include "Preferences/Views/PaneFonts.h"
#include "Preferences/Views/PaneStyle.h"
#include "Preferences/Views/SelfBackupBox.h"
#include "Preferences/Views/StatusNote.h"
#include "Foundation/Views/SetupStyle.h"

using namespace Qt::StringLiterals;
using SetupStyle::TextStyle;

namespace
{

constexpr int kPresetMenuWidth = 140;
constexpr int kAboutLabelWidth = 70;
constexpr int kAccessSymbolSide = 14;

// A check box titled `title` over its wrapping help, added to `column`.
QCheckBox *addAdvancedToggle(QVBoxLayout *column, const QString &title, const QString &help, QWidget *parent)
{
    auto *block = new QVBoxLayout;
    block->setSpacing(2);
    auto *toggle = new QCheckBox(title, parent);
    // The title doubles as the object name, so a lookup by name breaks when the wording changes.
    toggle->setObjectName(title);
    block->addWidget(toggle);
    QLabel *helpText = SetupStyle::secondaryLabel(help, TextStyle::Caption, parent, true);
    // Shifts the help 22 pixels to the right, past the check box's indicator, so that it reads as
    // belonging to the title.
    helpText->setContentsMargins(22, 0, 0, 0);
    block->addWidget(helpText);
    column->addLayout(block);
    return toggle;
}

// "Label   value": the label secondary in a 70-point column, the value selectable.
QLabel *addAboutRow(QVBoxLayout *column, const QString &label, const QFont &valueFont, QWidget *parent)
{
    auto *row = new QHBoxLayout;
    QLabel *name = SetupStyle::secondaryLabel(label, TextStyle::Callout, parent);
    name->setFixedWidth(kAboutLabelWidth);
    row->addWidget(name, 0, Qt::AlignVCenter);
    auto *value = new QLabel(parent);
    // Plain text keeps Qt from taking a value that happens to contain tags for rich text.
    value->setTextFormat(Qt::PlainText);
    value->setObjectName(label);
    value->setFont(valueFont);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(value, 1, Qt::AlignVCenter);
    column->addLayout(row);
    return value;
}

// Reads the key that the switch in buildCleanup writes, with false as the fallback. Both places
// must use the same key, or the switch would come up in the wrong position.
bool storedProposeOnly()
{
    return JunkSettings::boolValue(QString::fromUtf16(CleanupCoordinator::kProposeOnlyKey), false);
}

} // namespace

// The services are borrowed pointers that must outlive the pane. Each of them except curtain is
// dereferenced without a test, some right here and cleanup at the first discovery run.
AdvancedPane::AdvancedPane(Services services, QWidget *parent)
    : QWidget(parent)
    , m_services(services)
{
    setObjectName(u"AdvancedPane"_s);
    QVBoxLayout *column = PaneStyle::scrollingColumn(this, 14);
    // The column belongs to the scrolled page, so the boxes take that page as their parent rather
    // than the pane itself.
    QWidget *content = column->parentWidget();
    column->addWidget(
        SetupStyle::secondaryLabel(u"Advanced configuration lives in the config file. Velmora re-reads it "
                                   u"every watch tick (~30s), so changes take effect almost immediately."_s,
            TextStyle::Callout,
            content,
            true));
    buildConfigRow(content, column);
    buildCleanup(content, column);
    buildStartup(content, column);
    buildShortcut(content, column);
    m_curtain = new CurtainTuningBox(m_services.curtain, content);
    column->addWidget(m_curtain);
    buildPermissions(content, column);
    // The build calls set the order of the boxes on the page. This stretch takes up spare height,
    // so on a tall window About and the boxes after it sit at the bottom.
    column->addStretch(1);
    buildAbout(content, column);
    m_legacyMount = new LegacyMountBox(*m_services.fstab, *m_services.workspace, content);
    column->addWidget(m_legacyMount);
    m_selfBackup = new SelfBackupBox(*m_services.backups, *m_services.workspace, content);
    column->addWidget(m_selfBackup);

    // Two signals lead to renderLogin because it shows both the state and the error. In the same
    // way renderShortcut listens to both hot-key owners, since its menu is built from the two
    // together.
    connect(m_services.loginItem, &LoginItem::isEnabledChanged, this, &AdvancedPane::renderLogin);
    connect(m_services.loginItem, &LoginItem::lastErrorChanged, this, &AdvancedPane::renderLogin);
    connect(m_services.appsHotKey, &GlobalHotKey::presetIDChanged, this, &AdvancedPane::renderShortcut);
    connect(m_services.appsHotKey, &GlobalHotKey::enabledChanged, this, &AdvancedPane::renderShortcut);
    connect(m_services.junkHotKeys, &JunkHotKeys::presetIDChanged, this, &AdvancedPane::renderShortcut);
    connect(m_services.junkHotKeys, &JunkHotKeys::enabledChanged, this, &AdvancedPane::renderShortcut);
    connect(m_services.access, &FullDiskAccess::isGrantedChanged, this, &AdvancedPane::renderAccess);
    connect(m_services.fstab, &FstabAuditor::hasLegacyEntryChanged, this, &AdvancedPane::renderLegacyBox);
    // Signals only report later changes, so the state that the services already hold has to be
    // fetched once here.
    renderLogin();
    renderShortcut();
    renderAccess();
    renderLegacyBox();
    // No signal of the switches is connected, so the answer is read here and again in
    // refreshOnAppear.
    m_curtain->setVisible(m_services.junkSwitches->junkAllowed());
    // Must come after buildCleanup, which creates the box and connects it, because this call can
    // set off discoverChanged.
    loadDiscoverSetting();
}

// Gives a plain path without a scheme, worked out anew at each call, so no caller depends on a
// stored copy.
QString AdvancedPane::configFileURL()
{
    return QDir::homePath() + u"/.velmora/velmora.conf"_s;
}

void AdvancedPane::buildConfigRow(QWidget *content, QLayout *column)
{
    auto *row = new QHBoxLayout;
    auto *reveal = new QPushButton(u"Reveal config file in Finder"_s, content);
    reveal->setObjectName(reveal->text());
    // The path is worked out at the click, not when the button is built.
    connect(reveal, &QPushButton::clicked, this, [this] { m_services.workspace->reveal(configFileURL()); });
    row->addWidget(reveal, 0, Qt::AlignVCenter);
    auto *open = new QPushButton(u"Open in default editor"_s, content);
    open->setObjectName(open->text());
    connect(open, &QPushButton::clicked, this, [this] { m_services.workspace->open(configFileURL()); });
    row->addWidget(open, 0, Qt::AlignVCenter);
    row->addStretch(1);
    // QLayout has addWidget but no addLayout, hence the cast. It holds because the constructor
    // passes a QVBoxLayout; another kind of layout here would be undefined behaviour.
    static_cast<QVBoxLayout *>(column)->addLayout(row);
}

void AdvancedPane::buildCleanup(QWidget *content, QLayout *column)
{
    // groupBox returns the frame and hands back its inner column through the last argument. Rows
    // go into that column, and the finished frame goes into the page.
    QVBoxLayout *box = nullptr;
    QGroupBox *group = PaneStyle::groupBox(u"Cleanup rules"_s, QString(), 8, 8, content, &box);
    m_discover = addAdvancedToggle(box,
        u"Fit cleanup to this Mac automatically"_s,
        u"Finds the caches your installed apps create — so new apps are kept tidy without editing a list. Deletion "
        u"always stays inside safe, regenerable cache folders."_s,
        group);
    // Set before the connection below, so this starting value doesn't reach discoverChanged. The
    // value from the file follows in loadDiscoverSetting.
    m_discover->setChecked(true);
    connect(m_discover, &QCheckBox::toggled, this, &AdvancedPane::discoverChanged);
    box->addWidget(SetupStyle::divider(Qt::Horizontal, group));
    m_proposeOnly = addAdvancedToggle(box,
        u"Suggest only — never apply automatically"_s,
        u"Even the safest cache rules wait for your approval in the Auto Rules window."_s,
        group);
    // Also set before connecting: otherwise showing a stored "on" would write it back and start a
    // discovery run.
    m_proposeOnly->setChecked(storedProposeOnly());
    // The choice is stored before the run starts, so a run that reads the key finds the new value.
    connect(m_proposeOnly, &QCheckBox::toggled, this, [this](bool on) {
        UserDefaults::shared().setValue(QString::fromUtf16(CleanupCoordinator::kProposeOnlyKey), on);
        startDiscoveryRun();
    });
    box->addWidget(SetupStyle::divider(Qt::Horizontal, group));
    auto *buttons = new QHBoxLayout;
    auto *review = new QPushButton(u"Review Auto Rules…"_s, group);
    review->setObjectName(review->text());
    // Only posts a name on the app bus. The pane needs no pointer to the window, but the name must
    // match what the listener expects.
    connect(review, &QPushButton::clicked, this, [] { AppBus::shared().post(u"velmora.openAutoRules"_s); });
    buttons->addWidget(review, 0, Qt::AlignVCenter);
    auto *rescan = new QPushButton(u"Re-scan now"_s, group);
    rescan->setObjectName(rescan->text());
    connect(rescan, &QPushButton::clicked, this, &AdvancedPane::startDiscoveryRun);
    buttons->addWidget(rescan, 0, Qt::AlignVCenter);
    buttons->addStretch(1);
    box->addLayout(buttons);
    column->addWidget(group);
}

void AdvancedPane::buildStartup(QWidget *content, QLayout *column)
{
    QVBoxLayout *box = nullptr;
    QGroupBox *group = PaneStyle::groupBox(u"Startup"_s, QString(), 8, 10, content, &box);
    m_login = addAdvancedToggle(box,
        u"Launch Velmora at login"_s,
        u"Adds the app to your macOS Login Items so the menu-bar icon appears automatically after every reboot. The "
        u"background service daemon launches independently via its LaunchAgent — this toggle only controls whether "
        u"the GUI shell also auto-starts."_s,
        group);
    // The direct render puts the box back on what isEnabled reports. Without it, a request that
    // leaves the state unchanged, and so may send no signal, would leave the box showing the
    // click.
    connect(m_login, &QCheckBox::toggled, this, [this](bool on) {
        m_services.loginItem->setEnabled(on);
        renderLogin();
    });
    m_loginError = new StatusNote(group);
    m_loginError->setObjectName(u"loginError"_s);
    box->addWidget(m_loginError);
    box->addWidget(SetupStyle::secondaryLabel(PlatformTexts::loginItemsNoteText(), TextStyle::Caption2, group, true));
    column->addWidget(group);
}

void AdvancedPane::buildShortcut(QWidget *content, QLayout *column)
{
    QVBoxLayout *box = nullptr;
    QGroupBox *group = PaneStyle::groupBox(u"Keyboard Shortcut"_s, QString(), 8, 10, content, &box);
    m_apps = addAdvancedToggle(box,
        u"Open Apps with a global shortcut"_s,
        u"Press the shortcut from any app to open the All Apps view — like Spotlight, for launching your apps."_s,
        group);
    // Nothing is rendered here: enabledChanged is connected to renderShortcut, which also enables
    // or greys out the preset menu.
    connect(m_apps, &QCheckBox::toggled, this, [this](bool on) { m_services.appsHotKey->setEnabled(on); });
    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    row->addWidget(SetupStyle::label(u"Shortcut"_s, TextStyle::Body, group), 0, Qt::AlignVCenter);
    m_appsPreset = new QComboBox(group);
    m_appsPreset->setObjectName(u"appsPreset"_s);
    m_appsPreset->setFixedWidth(kPresetMenuWidth);
    // activated is sent for a choice by the user and not for changes made in code, so refilling
    // the menu doesn't end up here.
    connect(m_appsPreset, &QComboBox::activated, this, [this](int index) {
        // The position depends on which presets the menu offers at the moment, so the id is taken
        // from the entry's data.
        const int id = m_appsPreset->itemData(index).toInt();
        GlobalHotKey &apps = *m_services.appsHotKey;
        // The order matters: the preset is set and stored first, then reregister puts it into
        // effect.
        apps.setPresetID(id);
        UserDefaults::shared().setValue(QString::fromLatin1(GlobalHotKey::kPresetKey), id);
        apps.reregister();
        // Refills the menu, after which index may point at another entry; nothing may use it
        // beyond this call.
        renderShortcut();
    });
    row->addWidget(m_appsPreset, 0, Qt::AlignVCenter);
    row->addStretch(1);
    box->addLayout(row);
    box->addWidget(
        SetupStyle::secondaryLabel(u"All shortcuts together: Settings → Shortcuts."_s, TextStyle::Caption2, group));
    column->addWidget(group);
}

void AdvancedPane::buildPermissions(QWidget *content, QLayout *column)
{
    QVBoxLayout *box = nullptr;
    QGroupBox *group = PaneStyle::groupBox(u"Permissions"_s, QString(), 8, 10, content, &box);
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    m_accessSymbol = new QLabel(group);
    m_accessSymbol->setFixedSize(kAccessSymbolSide, kAccessSymbolSide);
    row->addWidget(m_accessSymbol, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    // Title and caption start empty, and the symbol has no picture yet; renderAccess fills all
    // three.
    m_accessTitle = SetupStyle::label(QString(), TextStyle::Callout, QFont::DemiBold, group);
    m_accessTitle->setObjectName(u"accessTitle"_s);
    texts->addWidget(m_accessTitle);
    m_accessCaption = SetupStyle::secondaryLabel(QString(), TextStyle::Caption, group, true);
    texts->addWidget(m_accessCaption);
    row->addLayout(texts, 1);
    box->addLayout(row);
    // The guide to the system's Full Disk Access list has no counterpart here: this system
    // has no such gate and no settings page to send the user to.
    column->addWidget(group);
}

void AdvancedPane::buildAbout(QWidget *content, QLayout *column)
{
    QVBoxLayout *box = nullptr;
    QGroupBox *group = PaneStyle::groupBox(u"About"_s, QString(), 6, 10, content, &box);
    const QFont body = monospacedPaneFont(TextStyle::Body);
    const QFont caption = monospacedPaneFont(TextStyle::Caption);
    m_version = addAboutRow(box, u"Version"_s, body, group);
    m_version->setText(AppVersion::displayVersion());
    m_bundle = addAboutRow(box, u"Bundle"_s, caption, group);
    // A dash stands in when the info dictionary has no identifier, so the row isn't left blank.
    m_bundle->setText(AppVersion::infoDictionaryString(u"CFBundleIdentifier"_s).value_or(u"—"_s));
    m_config = addAboutRow(box, u"Config"_s, caption, group);
    m_config->setText(ConfigFile(configFileURL()).url());
    // The row may be too narrow for a long path; the tooltip gives it in full.
    m_config->setToolTip(m_config->text());
    column->addWidget(group);
}

void AdvancedPane::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for instance when a minimised window is
    // restored. Skipping them limits the probes to showings that the program itself asked for.
    if (!event->spontaneous())
        refreshOnAppear();
}

// Probes the outside state and pushes the results into the services, whose change signals lead to
// the renders. It is public, so a caller can ask for the same update without a show event.
void AdvancedPane::refreshOnAppear()
{
    m_services.loginItem->refresh();
    m_services.access->setGranted(FullDiskAccess::probe());
    m_services.fstab->setHasLegacyEntry(FstabAuditor::detectLegacyEntry());
    m_services.backups->refresh();
    m_curtain->setVisible(m_services.junkSwitches->junkAllowed());
    // Called directly as well, so that these two parts are right even when a probe finds nothing
    // new and no change signal comes.
    renderAccess();
    renderLegacyBox();
}

// The box is on and connected by now. If the file says on, setChecked(true) changes nothing and
// sends no signal. If it says off, toggled(false) runs discoverChanged, which saves that value and
// starts a discovery run.
void AdvancedPane::loadDiscoverSetting()
{
    // The box starts on: a file that says "0" turns it off, which counts as a change.
    m_discover->setChecked(DiscoverySetting::isEnabled(ConfigFile(configFileURL())));
}

void AdvancedPane::discoverChanged(bool enabled)
{
    // A failed save is not reported: the box keeps the choice while the pane lives, and the
    // next showing reads what the file holds.
    (void)DiscoverySetting::save(ConfigFile(configFileURL()), enabled);
    // Comes after the save, so a run that reads the file can find the new setting. It starts even
    // when the save failed.
    startDiscoveryRun();
}

// Shared by the Re-scan button and both cleanup switches, so a change of either setting takes the
// same path as a manual scan.
void AdvancedPane::startDiscoveryRun()
{
    m_services.cleanup->run();
}

void AdvancedPane::renderLogin()
{
    {
        // Without the blocker, a state changed by the service would emit toggled, and the handler
        // would send it back through setEnabled.
        const QSignalBlocker quiet(m_login);
        m_login->setChecked(m_services.loginItem->isEnabled());
    }
    // The error is passed on at each render, so the note follows a cleared error as well as a new
    // one.
    m_loginError->setNote(m_services.loginItem->lastError(), u"exclamationmark.triangle"_s, SetupStyle::orange());
}

// Rebuilds the menu from scratch instead of patching it, because a change in either hot-key owner
// can alter which presets are offered.
void AdvancedPane::renderShortcut()
{
    const GlobalHotKey &apps = *m_services.appsHotKey;
    {
        const QSignalBlocker quiet(m_apps);
        m_apps->setChecked(apps.enabled());
    }
    // Stays in force to the end of the method, since clearing, filling and selecting each can
    // change the current index.
    const QSignalBlocker quiet(m_appsPreset);
    m_appsPreset->clear();
    for (const HotKeyPreset &preset : ShortcutChoices::appsMenu(apps, *m_services.junkHotKeys))
        m_appsPreset->addItem(preset.label, preset.id);
    // findData returns -1 when the menu doesn't hold the current preset, and setCurrentIndex(-1)
    // then shows no selection.
    m_appsPreset->setCurrentIndex(m_appsPreset->findData(apps.presetID()));
    m_appsPreset->setEnabled(apps.enabled());
}

void AdvancedPane::renderAccess()
{
    const bool granted = m_services.access->isGranted();
    // The pane's pixel ratio is passed along so that the symbol stays sharp on dense screens.
    m_accessSymbol->setPixmap(SymbolImage::pixmap(granted ? u"checkmark.seal.fill"_s : u"exclamationmark.shield.fill"_s,
        QSize(kAccessSymbolSide, kAccessSymbolSide),
        granted ? SetupStyle::green() : SetupStyle::orange(),
        devicePixelRatioF()));
    m_accessTitle->setText(granted ? u"Full Disk Access granted"_s : u"Full Disk Access not granted"_s);
    m_accessCaption->setText(granted
            ? u"Velmora can read and relocate files in protected folders without prompting on every first touch."_s
            : u"macOS will prompt you the first time the daemon touches each protected folder (Downloads, Documents, "
              u"Desktop, etc.). Granting Full Disk Access eliminates these prompts."_s);
}

void AdvancedPane::renderLegacyBox()
{
    // The box is built on every platform and only hidden here, so the pointer stays valid. The
    // platform test comes first; where it fails, the auditor isn't asked.
    m_legacyMount->setVisible(PlatformTools::offersLegacyFstabRemoval() && m_services.fstab->hasLegacyEntry());
}

QCheckBox *AdvancedPane::discoverSwitch() const
{
    return m_discover;
}

QCheckBox *AdvancedPane::proposeOnlySwitch() const
{
    return m_proposeOnly;
}

QCheckBox *AdvancedPane::loginSwitch() const
{
    return m_login;
}

QString AdvancedPane::loginError() const
{
    return m_loginError->text();
}

QCheckBox *AdvancedPane::appsSwitch() const
{
    return m_apps;
}

QComboBox *AdvancedPane::appsPresetMenu() const
{
    return m_appsPreset;
}

CurtainTuningBox *AdvancedPane::curtainBox() const
{
    // isVisibleTo tells whether the box would show if the pane did. Plain isVisible would say no
    // as long as the pane itself is off screen.
    return m_curtain->isVisibleTo(this) ? m_curtain : nullptr;
}

QString AdvancedPane::accessTitle() const
{
    return m_accessTitle->text();
}

QString AdvancedPane::versionText() const
{
    return m_version->text();
}

QString AdvancedPane::bundleText() const
{
    return m_bundle->text();
}

QString AdvancedPane::configText() const
{
    return m_config->text();
}

LegacyMountBox *AdvancedPane::legacyMountBox() const
{
    // The same test as in curtainBox: a hidden box counts as none, though the widget still exists.
    return m_legacyMount->isVisibleTo(this) ? m_legacyMount : nullptr;
}

// This pane doesn't hide the backups box, so it is returned without a visibility test.
SelfBackupBox *AdvancedPane::selfBackupBox() const
{
    return m_selfBackup;
}
