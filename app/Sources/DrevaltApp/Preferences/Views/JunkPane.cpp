/*
 * Builds a settings pane once and then keeps it in step with the stored settings and the services
 * it was given. User actions go through small handlers that store a value and, where needed, tell
 * a service about it. Change signals from the defaults, the hot keys, the store and the assistant
 * all lead to render(), which reads everything again and fills the controls. build() has to finish
 * before the first render(), because render() uses the widgets without null checks. While render()
 * sets toggles and menus it blocks their signals, so showing a value does not store it again.
 */
#include "Preferences/Views/JunkPane.h"

#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "Foundation/Views/SetupStyle.h"
#include "Junk/GlobalHotKey.h"
#include "Junk/JunkAssistant.h"
#include "Junk/JunkClipboardWatcher.h"
#include "Junk/JunkFeatureSwitches.h"
#include "Junk/JunkSettings.h"
#include "Junk/JunkStore.h"
#include "Junk/JunkTTL.h"
#include "JunkCurtain/JunkController.h"
#include "JunkCurtain/JunkCurtain.h"
#include "Platform/DesktopSession.h"
#include "Platform/GlobalHotKeys.h"
#include "Platform/UserDefaults.h"
#include "Platform/UserDefaultsNotice.h"
#include "Platform/Views/SymbolImage.h"
#include "Preferences/ShortcutChoices.h"
#include "Preferences/Views/PaneStyle.h"

using namespace Qt::StringLiterals;
using Action = JunkHotKeys::Action;
using SetupStyle::TextStyle;

namespace
{

// Rows are filled by position in this array but looked up elsewhere as the action's value minus
// one. Open, Capture and NewNote must therefore have the values 1, 2 and 3, in this order.
constexpr std::array<Action, 3> kPaneActions = { Action::Open, Action::Capture, Action::NewNote };
// render() falls back to 250 for a limit that is not listed, so 250 has to stay in this array;
// without it the menu would show no selection.
constexpr std::array<int, 10> kStorageLimits = { 50, 100, 150, 200, 250, 300, 350, 400, 450, 500 };

// NewNote is handled by the default branch, so another action added to kPaneActions would also be
// titled "New note" until it gets its own case.
QString paneShortcutTitle(Action action)
{
    switch (action) {
    case Action::Open:
        return u"Open the Zozi Zore"_s;
    case Action::Capture:
        return u"Save clipboard to Junk"_s;
    default:
        return u"New note"_s;
    }
}

// A value of another type is treated like a missing one and gives the fallback, with no conversion
// to text.
QString paneStoredText(const char *key, const QString &fallback)
{
    const QVariant stored = UserDefaults::shared().value(QString::fromLatin1(key));
    return stored.typeId() == QMetaType::QString ? stored.toString() : fallback;
}

// A toggle whose label is a title over a caption: the caption wraps when asked.
QCheckBox *paneCaptionedToggle(const QString &title, const QString &caption, bool wraps, QWidget *parent, QLayout *into)
{
    auto *holder = new QWidget(parent);
    auto *column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto *toggle = new QCheckBox(title, holder);
    column->addWidget(toggle);
    QLabel *text = SetupStyle::secondaryLabel(caption, TextStyle::Caption, holder, wraps);
    text->setContentsMargins(22, 0, 0, 0);
    column->addWidget(text);
    into->addWidget(holder);
    // Only the toggle is returned, but its parentWidget() is the holder with the caption in it.
    // render() relies on that to grey out both together.
    return toggle;
}

void setPaneSymbol(QLabel *label, const QString &name, const QColor &tint)
{
    // Passing the label's pixel ratio lets the 14 by 14 symbol be drawn for the screen's real
    // density.
    label->setPixmap(SymbolImage::pixmap(name, QSize(14, 14), tint, label->devicePixelRatioF()));
    // A pixmap does not tell which symbol it was made from, so the name is kept beside it as a
    // property.
    label->setProperty("symbolName", name);
}

// Selects the entry by its data and not its text. With no match findData() gives -1, which leaves
// the menu without a current entry.
void paneSelectData(QComboBox *menu, const QVariant &data)
{
    const QSignalBlocker quiet(menu);
    menu->setCurrentIndex(menu->findData(data));
}

} // namespace

JunkPane::Services JunkPane::Services::shared()
{
    // Static because the returned struct keeps a pointer to this object, which must stay valid
    // after the function ends.
    static const JunkFeatureSwitches applicationSwitches;
    Services services;
    services.hotKeys = &JunkHotKeys::shared();
    services.appsHotKey = &GlobalHotKey::shared();
    services.store = &JunkStore::shared();
    services.assistant = &JunkAssistant::shared();
    services.switches = &applicationSwitches;
    services.applyGate = [] {
        JunkController::shared().applyGate();
    };
    services.rebuildCurtain = [] {
        JunkCurtain::shared().rebuild();
    };
    return services;
}

JunkPane::JunkPane(QWidget *parent)
    : JunkPane(Services::shared(), parent)
{
}

// The service pointers must not be null, since connect() and render() use them unchecked, and the
// objects must outlive their use here. The two callbacks may be empty; they are tested before each
// call.
JunkPane::JunkPane(Services services, QWidget *parent)
    : QWidget(parent)
    , m_services(std::move(services))
{
    build();
    // The handlers store a value without updating the texts that depend on it. The pane counts on
    // this signal to show the result, for example the new file count after a step, and it also
    // picks up changes made elsewhere.
    connect(&UserDefaultsNotice::of(UserDefaults::shared()), &UserDefaultsNotice::changed, this, &JunkPane::render);
    connect(m_services.hotKeys, &JunkHotKeys::presetIDChanged, this, &JunkPane::render);
    connect(m_services.hotKeys, &JunkHotKeys::enabledChanged, this, &JunkPane::render);
    connect(m_services.appsHotKey, &GlobalHotKey::presetIDChanged, this, &JunkPane::render);
    connect(m_services.appsHotKey, &GlobalHotKey::enabledChanged, this, &JunkPane::render);
    connect(m_services.store, &JunkStore::itemsChanged, this, &JunkPane::render);
    connect(m_services.assistant, &JunkAssistant::availableChanged, this, &JunkPane::render);
    render();
}

JunkPane::~JunkPane() = default;

void JunkPane::build()
{
    QVBoxLayout *column = PaneStyle::scrollingColumn(this, 16);
    QWidget *content = column->parentWidget();
    column->addWidget(PaneStyle::title(u"Zozi Zore"_s, 15, content));

    QVBoxLayout *mainColumn = nullptr;
    QGroupBox *mainBox = PaneStyle::groupBox(QString(), QString(), 6, 6, content, &mainColumn);
    m_main = paneCaptionedToggle(u"Enable Zozi Zore on this Mac"_s,
        u"A clipboard board for quick, throwaway scraps — everything auto-clears on its timer."_s,
        false,
        mainBox,
        mainColumn);
    // Makes the main switch stand out as a heading over its caption and the groups below.
    m_main->setFont(SetupStyle::font(TextStyle::Headline, QFont::DemiBold));
    connect(m_main, &QCheckBox::toggled, this, [this](bool on) { setSetting("JunkEnabledLocally", on, true); });
    auto *manifestRow = new QHBoxLayout;
    manifestRow->setSpacing(4);
    m_manifestIcon = new QLabel(mainBox);
    m_manifest = SetupStyle::secondaryLabel(QString(), TextStyle::Caption, mainBox);
    manifestRow->addWidget(m_manifestIcon);
    manifestRow->addWidget(m_manifest);
    manifestRow->addStretch(1);
    mainColumn->addLayout(manifestRow);
    column->addWidget(mainBox);

    // Each of these calls appends its box to m_boxes, so the order of the calls is the order of
    // the groups on screen.
    buildCapturing(content);
    buildShortcuts(content);
    buildCurtain(content);
    buildStorage(content);
    buildPenwick(content);
    // The main box is added on its own and kept out of m_boxes. render() disables the listed boxes
    // when the feature is off, and the main switch must stay usable to turn it on again.
    for (QGroupBox *box : std::as_const(m_boxes))
        column->addWidget(box);
    column->addSpacing(4);
    column->addStretch(1);
}

// Callers pass the answer of a DesktopSession query straight in, and an empty one adds no note.
// The object name lets the note be found among the child widgets.
void JunkPane::addUnavailableNote(const QString &text, const QString &name, QWidget *box, QVBoxLayout *rows)
{
    // The setting stays, for a later start where it can work; the note says why it does nothing now.
    if (text.isEmpty())
        return;
    QLabel *note = SetupStyle::secondaryLabel(text, TextStyle::Caption, box, true);
    note->setObjectName(name);
    rows->addWidget(note);
}

void JunkPane::buildCapturing(QWidget *content)
{
    QVBoxLayout *rows = nullptr;
    QGroupBox *box = PaneStyle::groupBox(u"Capturing"_s, QString(), 10, 6, content, &rows);
    m_watch = paneCaptionedToggle(u"Watch the clipboard"_s,
        u"Every %1 is saved to Junk automatically. Passwords (from password managers) are never captured."_s.arg(
            GlobalHotKeys::label(GlobalHotKeys::kKeyC, GlobalHotKeys::kCommand)),
        false,
        box,
        rows);
    connect(m_watch, &QCheckBox::toggled, this, [this](bool on) {
        setSetting(JunkClipboardWatcher::kAutoWatchKey, on, true);
    });
    addUnavailableNote(DesktopSession::clipboardUnavailableText(), u"ClipboardUnavailable"_s, box, rows);

    auto *lifetimeRow = new QHBoxLayout;
    lifetimeRow->addWidget(new QLabel(u"Auto-clear new scraps after"_s, box));
    m_lifetime = new QComboBox(box);
    m_lifetime->setFixedWidth(130);
    // Each entry shows the label but carries the raw value as data. The raw value is what gets
    // stored and what render() looks up, so labels can be reworded without touching stored
    // settings.
    for (const JunkTTL &ttl : JunkTTL::allCases())
        m_lifetime->addItem(ttl.label(), ttl.rawValue());
    // activated comes only from a choice by the user, not from setCurrentIndex(), so selecting an
    // entry in render() does not end up here.
    connect(m_lifetime, &QComboBox::activated, this, [this](int index) {
        setSetting("JunkDefaultTTL", m_lifetime->itemData(index).toString(), true);
    });
    lifetimeRow->addWidget(m_lifetime);
    lifetimeRow->addStretch(1);
    rows->addLayout(lifetimeRow);
    rows->addWidget(SetupStyle::divider(Qt::Horizontal, box));

    auto *filesColumn = new QVBoxLayout;
    filesColumn->setSpacing(4);
    auto *filesRow = new QHBoxLayout;
    filesRow->addWidget(new QLabel(u"Capture a multi-file copy of up to"_s, box));
    m_files = new QLabel(box);
    m_files->setFixedWidth(70);
    m_files->setFont(SetupStyle::font(TextStyle::Body));
    m_filesDown = new QToolButton(box);
    m_filesDown->setText(u"−"_s);
    m_filesUp = new QToolButton(box);
    m_filesUp->setText(u"+"_s);
    // Both buttons share stepFiles(), which does the range check; render() disables a button once
    // its end of the range is reached.
    connect(m_filesDown, &QToolButton::clicked, this, [this] { stepFiles(-1); });
    connect(m_filesUp, &QToolButton::clicked, this, [this] { stepFiles(1); });
    filesRow->addWidget(m_files);
    filesRow->addWidget(m_filesDown);
    filesRow->addWidget(m_filesUp);
    filesRow->addStretch(1);
    filesColumn->addLayout(filesRow);
    filesColumn->addWidget(SetupStyle::secondaryLabel(u"Copy several files at once and they land as one card. Copying "
                                                      u"more than this many files at once is skipped (max "_s
            + QString::number(kFilesMax) + u")."_s,
        TextStyle::Caption,
        box,
        true));
    rows->addLayout(filesColumn);
    m_boxes.append(box);
}

void JunkPane::buildShortcuts(QWidget *content)
{
    QVBoxLayout *rows = nullptr;
    QGroupBox *box = PaneStyle::groupBox(u"Shortcuts"_s, QString(), 10, 6, content, &rows);
    // The menus stay empty here. render() fills them, because the choices are worked out from the
    // current state of both hot key owners.
    for (std::size_t i = 0; i < kPaneActions.size(); ++i) {
        const Action action = kPaneActions[i];
        if (i > 0)
            rows->addWidget(SetupStyle::divider(Qt::Horizontal, box));
        auto *row = new QHBoxLayout;
        ShortcutRow &shortcut = m_shortcuts[i];
        shortcut.toggle = new QCheckBox(paneShortcutTitle(action), box);
        shortcut.menu = new QComboBox(box);
        shortcut.menu->setFixedWidth(120);
        // The owner's setter stores all four switches and registers again.
        connect(shortcut.toggle, &QCheckBox::toggled, this, [this, action](bool on) {
            m_services.hotKeys->setEnabled(action, on);
        });
        connect(
            shortcut.menu, &QComboBox::activated, this, [this, action](int index) { chooseShortcut(action, index); });
        row->addWidget(shortcut.toggle);
        row->addStretch(1);
        row->addWidget(shortcut.menu);
        rows->addLayout(row);
    }
    m_boxes.append(box);
}

void JunkPane::buildCurtain(QWidget *content)
{
    QVBoxLayout *rows = nullptr;
    QGroupBox *box = PaneStyle::groupBox(u"Edge curtain"_s, QString(), 10, 6, content, &rows);
    m_curtain = new QCheckBox(u"Open a strip of scraps when the pointer hits the screen edge"_s, box);
    connect(m_curtain, &QCheckBox::toggled, this, [this](bool on) { setSetting(JunkCurtain::kEnabledKey, on, true); });
    rows->addWidget(m_curtain);
    addUnavailableNote(DesktopSession::edgeCurtainUnavailableText(), u"CurtainUnavailable"_s, box, rows);
    auto *edgeRow = new QHBoxLayout;
    edgeRow->addWidget(new QLabel(u"Dock to"_s, box));
    m_edge = new QComboBox(box);
    m_edge->setFixedWidth(120);
    m_edge->addItem(u"Top"_s, u"top"_s);
    m_edge->addItem(u"Right"_s, u"right"_s);
    connect(m_edge, &QComboBox::activated, this, [this](int index) {
        // The edge is stored before the rebuild, which takes no argument and so has to find the
        // new side in the settings.
        setSetting(JunkCurtain::kEdgeKey, m_edge->itemData(index).toString(), true);
        if (m_services.rebuildCurtain)
            m_services.rebuildCurtain();
    });
    edgeRow->addWidget(m_edge);
    edgeRow->addStretch(1);
    rows->addLayout(edgeRow);
    rows->addWidget(SetupStyle::secondaryLabel(
        u"Click a scrap in the curtain to copy it, then paste with %1 wherever you like."_s.arg(
            GlobalHotKeys::label(GlobalHotKeys::kKeyV, GlobalHotKeys::kCommand)),
        TextStyle::Caption, box));
    m_twoFinger = paneCaptionedToggle(u"Two-finger tap deletes a scrap"_s,
        u"In the curtain, a two-finger tap (secondary click) on a tile removes it."_s,
        true,
        box,
        rows);
    connect(m_twoFinger, &QCheckBox::toggled, this, [this](bool on) {
        // With false the value is only stored and the gate is not applied; the same goes for the
        // storage limit and the file count.
        setSetting("JunkCurtainTwoFingerDelete", on, false);
    });
    m_boxes.append(box);
}

void JunkPane::buildStorage(QWidget *content)
{
    QVBoxLayout *rows = nullptr;
    QGroupBox *box = PaneStyle::groupBox(u"Storage"_s, QString(), 10, 6, content, &rows);
    auto *limitRow = new QHBoxLayout;
    limitRow->addWidget(new QLabel(u"Keep up to"_s, box));
    m_limit = new QComboBox(box);
    m_limit->setFixedWidth(90);
    for (int limit : kStorageLimits)
        m_limit->addItem(QString::number(limit), limit);
    connect(m_limit, &QComboBox::activated, this, [this](int index) {
        // The limit must be stored before prune(), which is given no number. That way going from
        // 500 to 100 can drop the surplus scraps right away and not at some later capture.
        setSetting("JunkMaxItems", m_limit->itemData(index).toInt(), false);
        m_services.store->prune();
    });
    limitRow->addWidget(m_limit);
    limitRow->addWidget(
        SetupStyle::secondaryLabel(u"scraps — when full, the oldest drops off."_s, TextStyle::Body, box));
    limitRow->addStretch(1);
    rows->addLayout(limitRow);
    auto *countRow = new QHBoxLayout;
    m_count = SetupStyle::secondaryLabel(QString(), TextStyle::Body, box);
    m_clearAll = new QPushButton(u"Clear all Junk"_s, box);
    connect(m_clearAll, &QPushButton::clicked, this, &JunkPane::confirmClearAll);
    countRow->addWidget(m_count);
    countRow->addStretch(1);
    countRow->addWidget(m_clearAll);
    rows->addLayout(countRow);
    m_boxes.append(box);
}

void JunkPane::buildPenwick(QWidget *content)
{
    QVBoxLayout *rows = nullptr;
    QGroupBox *box = PaneStyle::groupBox(u"Penwick"_s, QString(), 10, 6, content, &rows);
    m_penwick = paneCaptionedToggle(u"Send notes to Penwick"_s,
        u"When Penwick is running on this Mac, text scraps get a “Send to Penwick” button that files them as a note. "
        u"Nothing leaves this Mac — it's a direct local connection."_s,
        true,
        box,
        rows);
    connect(m_penwick, &QCheckBox::toggled, this, [this](bool on) {
        // Stored before the refresh, because refresh() depends on this setting: with sending off
        // it only marks Penwick unavailable.
        setSetting(JunkAssistant::kEnabledKey, on, false);
        m_services.assistant->refresh(true);
    });
    auto *status = new QHBoxLayout;
    status->setSpacing(6);
    m_penwickIcon = new QLabel(box);
    m_penwickStatus = SetupStyle::secondaryLabel(QString(), TextStyle::Caption, box);
    m_check = new QPushButton(u"Check"_s, box);
    // The click shows no result itself. A change in the answer arrives through availableChanged,
    // which runs render().
    connect(m_check, &QPushButton::clicked, this, [this] { m_services.assistant->refresh(true); });
    status->addWidget(m_penwickIcon);
    status->addWidget(m_penwickStatus);
    status->addStretch(1);
    status->addWidget(m_check);
    rows->addLayout(status);
    m_boxes.append(box);
}

// Asks again each time the pane is shown, so the status does not rest on an answer from an earlier
// visit.
void JunkPane::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Also with sending off, which then only marks Penwick unavailable.
    m_services.assistant->refresh(true);
}

// The write comes first so that the gate, when asked for, is applied with the new value already
// stored.
void JunkPane::setSetting(const char *key, const QVariant &value, bool applyGate)
{
    UserDefaults::shared().setValue(QString::fromLatin1(key), value);
    if (applyGate && m_services.applyGate)
        m_services.applyGate();
}

void JunkPane::stepFiles(int direction)
{
    // Starts from the stored number, or 25 without one. It is clamped while still 64 bits wide, so
    // the cast to int cannot cut it and adding the step cannot overflow; a stored 5,000,000
    // becomes 1,000,000 here.
    const int stored = int(std::clamp<qlonglong>(
        JunkSettings::integerValue(QString::fromLatin1(JunkClipboardWatcher::kMaxFilesKey)).value_or(25),
        -1'000'000,
        1'000'000));
    // The second clamp holds the result between kFilesMin and kFilesMax, so one step is enough to
    // bring an out-of-range stored value back into range.
    setSetting(
        JunkClipboardWatcher::kMaxFilesKey, std::clamp(stored + direction * kFilesStep, kFilesMin, kFilesMax), false);
}

void JunkPane::chooseShortcut(Action action, int index)
{
    // The id is read out first because presetIDChanged runs render(), which clears and refills
    // this same menu; afterwards the index could stand for another preset.
    const int id = m_shortcuts[std::size_t(action) - 1].menu->itemData(index).toInt();
    m_services.hotKeys->setPresetID(action, id);
    UserDefaults::shared().setValue(JunkHotKeys::presetKey(action), id);
    // Registers last, once the new preset is set and stored, so the shortcut in force is the one
    // just chosen.
    m_services.hotKeys->registerAll();
}

void JunkPane::confirmClearAll()
{
    QMessageBox dialog(
        QMessageBox::Warning, u"Zozi Zore"_s, u"Clear everything on the Zozi Zore?"_s, QMessageBox::NoButton, this);
    dialog.setObjectName(u"clearAllDialog"_s);
    QPushButton *clear = dialog.addButton(u"Clear all"_s, QMessageBox::DestructiveRole);
    dialog.addButton(u"Cancel"_s, QMessageBox::RejectRole);
    dialog.setWindowModality(Qt::WindowModal);
    dialog.exec();
    // Compares the button and not the result of exec(), which has no standard meaning for custom
    // buttons. Cancel and Escape both fail this test and leave the store as it is.
    if (dialog.clickedButton() == clear)
        m_services.store->removeAll();
}

// Reads all state anew on each call and keeps no record of what changed, so any of the connected
// signals can trigger it, in any order and as often as they like.
void JunkPane::render()
{
    // Has three states: no value when the manifest says nothing, true when it enables the feature
    // and false when it turns it off.
    const std::optional<bool> manifest = m_services.switches->manifestJunkFlag();
    const bool inEffect = m_services.switches->junkAllowed();
    {
        // Without the blocker, setChecked() could emit toggled and write the effective state into
        // JunkEnabledLocally, replacing the user's own choice.
        const QSignalBlocker quiet(m_main);
        m_main->setChecked(inEffect);
    }
    // An empty optional is not equal to false, so the switch is locked only when the manifest
    // explicitly turns the feature off.
    m_main->setEnabled(manifest != false);
    m_manifest->setVisible(manifest.has_value());
    m_manifestIcon->setVisible(manifest.has_value());
    if (manifest) {
        m_manifestSymbol = *manifest ? u"checkmark.seal"_s : u"xmark.seal"_s;
        setPaneSymbol(m_manifestIcon, m_manifestSymbol, SetupStyle::secondaryText());
        m_manifest->setText(*manifest ? u"Also enabled for everyone via the app manifest."_s
                                      : u"Turned off for all Macs by the app manifest."_s);
    } else {
        m_manifestSymbol.clear();
    }
    // Disabling a box disables everything in it. Enabling it again does not revive controls that
    // were disabled on their own, so the finer rules further down still hold.
    for (QGroupBox *box : std::as_const(m_boxes))
        box->setEnabled(inEffect);

    const auto setChecked = [](QCheckBox *toggle, bool on) {
        const QSignalBlocker quiet(toggle);
        toggle->setChecked(on);
    };
    setChecked(m_watch, JunkSettings::boolValue(QString::fromLatin1(JunkClipboardWatcher::kAutoWatchKey), true));
    const QString ttl = paneStoredText("JunkDefaultTTL", u"d1"_s);
    // A stored text that is no known lifetime would match no entry, so "d1" is shown in its place.
    // The stored text itself is not changed.
    paneSelectData(m_lifetime, JunkTTL::fromRawValue(ttl) ? ttl : u"d1"_s);
    const std::optional<qlonglong> files =
        JunkSettings::integerValue(QString::fromLatin1(JunkClipboardWatcher::kMaxFilesKey));
    // Shows the stored number as it is, even outside the allowed range; in that case one of the
    // two buttons is off and the other leads back.
    m_files->setText(QString::number(files.value_or(25)) + u" files"_s);
    m_filesDown->setEnabled(files.value_or(25) > kFilesMin);
    m_filesUp->setEnabled(files.value_or(25) < kFilesMax);

    for (std::size_t i = 0; i < kPaneActions.size(); ++i) {
        const Action action = kPaneActions[i];
        const ShortcutRow &row = m_shortcuts[i];
        const bool on = m_services.hotKeys->enabled(action);
        setChecked(row.toggle, on);
        const QSignalBlocker quiet(row.menu);
        // Refilled on each call, since a change to one shortcut can alter the choices offered for
        // another. The blocker above keeps the clearing and refilling silent.
        row.menu->clear();
        for (const HotKeyPreset &preset :
            ShortcutChoices::junkMenu(*m_services.appsHotKey, *m_services.hotKeys, action))
            row.menu->addItem(preset.label, preset.id);
        // The refill loses the selection, so it is found again by preset id.
        row.menu->setCurrentIndex(row.menu->findData(m_services.hotKeys->presetID(action)));
        row.menu->setEnabled(on);
    }

    const bool curtainOn = JunkSettings::boolValue(QString::fromLatin1(JunkCurtain::kEnabledKey), true);
    setChecked(m_curtain, curtainOn);
    paneSelectData(m_edge, paneStoredText(JunkCurtain::kEdgeKey, u"right"_s));
    m_edge->setEnabled(curtainOn);
    setChecked(m_twoFinger, JunkSettings::boolValue(u"JunkCurtainTwoFingerDelete"_s, true));
    // Acts on the holder made by paneCaptionedToggle(), so the caption is greyed out together with
    // its toggle.
    m_twoFinger->parentWidget()->setEnabled(curtainOn);

    const std::optional<qlonglong> limit = JunkSettings::integerValue(u"JunkMaxItems"_s);
    // Tests that a limit exists before reading it. A stored 200 selects 200, while 120 or no value
    // shows 250; this decides only what the menu displays.
    const bool listed =
        limit && std::find(kStorageLimits.begin(), kStorageLimits.end(), *limit) != kStorageLimits.end();
    // The cast gives the lookup the same int type that buildStorage() used for the entries' data.
    paneSelectData(m_limit, listed ? int(*limit) : 250);
    const qsizetype count = m_services.store->items().size();
    m_count->setText(countText(count));
    m_clearAll->setEnabled(count > 0);

    const bool sending = JunkSettings::boolValue(QString::fromLatin1(JunkAssistant::kEnabledKey), false);
    setChecked(m_penwick, sending);
    m_check->setEnabled(sending);
    // Off is tested first, so the status reads "Off" whatever the assistant last reported.
    if (!sending) {
        m_penwickSymbol = u"circle"_s;
        setPaneSymbol(m_penwickIcon, m_penwickSymbol, SetupStyle::secondaryText());
        m_penwickStatus->setText(u"Off"_s);
    } else if (m_services.assistant->available()) {
        m_penwickSymbol = u"checkmark.circle.fill"_s;
        setPaneSymbol(m_penwickIcon, m_penwickSymbol, SetupStyle::green());
        m_penwickStatus->setText(u"Penwick is responding."_s);
    } else {
        m_penwickSymbol = u"exclamationmark.triangle.fill"_s;
        setPaneSymbol(m_penwickIcon, m_penwickSymbol, SetupStyle::orange());
        m_penwickStatus->setText(u"Not responding — is Penwick running?"_s);
    }
}

// Only exactly 1 takes the singular: 1 gives "1 scrap on the board" and 0 gives "0 scraps on the
// board".
QString JunkPane::countText(qsizetype count)
{
    return QString::number(count) + u" scrap"_s + (count == 1 ? QString() : u"s"_s) + u" on the board"_s;
}

QCheckBox *JunkPane::mainToggle() const
{
    return m_main;
}
// Keeps its last text when the manifest no longer has a value, because render() then only hides
// it.
QLabel *JunkPane::manifestLabel() const
{
    return m_manifest;
}
// Empty while the manifest has no value, as render() clears it then.
QString JunkPane::manifestSymbol() const
{
    return m_manifestSymbol;
}
// Holds the groups that follow the main switch, in screen order, without the box of the main
// switch itself.
QList<QGroupBox *> JunkPane::settingBoxes() const
{
    return m_boxes;
}
QCheckBox *JunkPane::watchToggle() const
{
    return m_watch;
}
QComboBox *JunkPane::lifetimeMenu() const
{
    return m_lifetime;
}
QLabel *JunkPane::filesLabel() const
{
    return m_files;
}
QToolButton *JunkPane::filesDown() const
{
    return m_filesDown;
}
QToolButton *JunkPane::filesUp() const
{
    return m_filesUp;
}
// Valid for the actions in kPaneActions only, as those are the rows that buildShortcuts() fills.
QCheckBox *JunkPane::shortcutToggle(Action action) const
{
    return m_shortcuts[std::size_t(action) - 1].toggle;
}
// The entries are replaced on each render(), so an index taken earlier may no longer fit; look
// entries up by their preset id.
QComboBox *JunkPane::shortcutMenu(Action action) const
{
    return m_shortcuts[std::size_t(action) - 1].menu;
}
QCheckBox *JunkPane::curtainToggle() const
{
    return m_curtain;
}
QComboBox *JunkPane::edgeMenu() const
{
    return m_edge;
}
QCheckBox *JunkPane::twoFingerToggle() const
{
    return m_twoFinger;
}
QComboBox *JunkPane::limitMenu() const
{
    return m_limit;
}
QLabel *JunkPane::countLabel() const
{
    return m_count;
}
QPushButton *JunkPane::clearAllButton() const
{
    return m_clearAll;
}
QCheckBox *JunkPane::penwickToggle() const
{
    return m_penwick;
}
QLabel *JunkPane::penwickStatus() const
{
    return m_penwickStatus;
}
// Names the symbol render() chose last: a circle for off, a check mark for responding or a warning
// triangle for no response.
QString JunkPane::penwickSymbol() const
{
    return m_penwickSymbol;
}
// Enabled only while sending is on and the feature as a whole is in effect.
QPushButton *JunkPane::checkButton() const
{
    return m_check;
}
