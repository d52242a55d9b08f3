/*
 * Gives the Apps shortcut and each junk action a switch and a preset menu, and passes changes on
 * to the two owners. A switch sets the owner's enabled flag; a menu choice sets the preset id,
 * stores it in UserDefaults and then registers again. render reads everything back from the
 * owners, since a change in one row can alter what the other menus offer. It blocks widget signals
 * while it writes, so a redraw isn't taken for a user's change.
 */
#include "Preferences/Views/ShortcutsPane.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "Foundation/Views/SetupStyle.h"
#include "Junk/GlobalHotKey.h"
#include "Platform/DesktopSession.h"
#include "Platform/GlobalHotKeys.h"
#include "Platform/UserDefaults.h"
#include "Preferences/ShortcutChoices.h"
#include "Preferences/Views/PaneStyle.h"

using namespace Qt::StringLiterals;
using Action = JunkHotKeys::Action;
using SetupStyle::TextStyle;

namespace
{

QString junkShortcutTitle(Action action)
{
    switch (action) {
    case Action::Open:
        return u"Open the Zozi Zore"_s;
    case Action::Capture:
        return u"Save clipboard to Junk"_s;
    case Action::NewNote:
        return u"New note"_s;
    case Action::TogglePosition:
        return u"Toggle dock position (Top ↔ Right)"_s;
    }
    // Reached only with a value outside the four cases, which gets an empty title.
    return {};
}

// Relies on the actions being numbered from 1 to 4: action 1 is row 0 and action 4 is row 3 of
// m_junkRows. A 0 would wrap round to a huge index.
std::size_t junkRowIndex(Action action)
{
    return std::size_t(action) - 1;
}

// Fills `menu` with `presets`, each tagged with its id, and selects `selected` (nothing when
// no item carries it).
void fillShortcutMenu(QComboBox *menu, const QList<HotKeyPreset> &presets, int selected, bool enabled)
{
    // Clearing and refilling moves the current index on its own; the blocker keeps those steps
    // from being signalled and ends with the function.
    const QSignalBlocker quiet(menu);
    menu->clear();
    for (const HotKeyPreset &preset : presets)
        menu->addItem(preset.label, preset.id);
    // findData gives -1 for an id that isn't in the list, and index -1 leaves the menu without a
    // selection.
    menu->setCurrentIndex(menu->findData(selected));
    menu->setEnabled(enabled);
}

} // namespace

ShortcutsPane::ShortcutsPane(GlobalHotKey &apps, JunkHotKeys &junk, QWidget *parent)
    : QWidget(parent)
    , m_apps(apps)
    , m_junk(junk)
{
    QVBoxLayout *column = PaneStyle::scrollingColumn(this, 16);
    QWidget *content = column->parentWidget();
    column->addWidget(PaneStyle::title(u"Keyboard Shortcuts"_s, 15, content));
    column->addWidget(SetupStyle::secondaryLabel(u"Global shortcuts work from any app. Each combo can be used by only "
                                                 u"one action — a combo in use is hidden from the other menus."_s,
        TextStyle::Callout, content, true));
    // An empty text means there is nothing to explain. The rows below are built either way.
    if (const QString unavailable = DesktopSession::hotKeysUnavailableText(); !unavailable.isEmpty()) {
        QLabel *why = SetupStyle::secondaryLabel(unavailable, TextStyle::Callout, content, true);
        why->setObjectName(u"ShortcutsUnavailable"_s);
        column->addWidget(why);
    }

    QVBoxLayout *appsColumn = nullptr;
    QGroupBox *appsBox = PaneStyle::groupBox(u"Apps"_s, QString(), 10, 6, content, &appsColumn);
    m_appsRow = makeRow(u"Open the Apps grid"_s, appsBox);
    column->addWidget(appsBox);

    QVBoxLayout *junkColumn = nullptr;
    QGroupBox *junkBox = PaneStyle::groupBox(u"Zozi Zore"_s, QString(), 10, 6, content, &junkColumn);
    for (Action action : JunkHotKeys::kActions) {
        // Open is the row without a divider above it, which looks right only while it comes first
        // in kActions.
        if (action != Action::Open)
            junkColumn->addWidget(SetupStyle::divider(Qt::Horizontal, junkBox));
        m_junkRows[junkRowIndex(action)] = makeRow(junkShortcutTitle(action), junkBox);
    }
    column->addWidget(junkBox);
    const QString inputSourceKey = GlobalHotKeys::label(GlobalHotKeys::kKeySpace, GlobalHotKeys::kControl);
    column->addWidget(SetupStyle::secondaryLabel(u"If a shortcut doesn’t work, macOS may already use it (for example "_s
            + inputSourceKey + u" is the system “previous input source”). Pick another."_s,
        TextStyle::Caption, content, true));

    // toggled also fires when code changes the switch, which is why render blocks it; activated
    // comes only from the user.
    connect(m_appsRow.toggle, &QCheckBox::toggled, this, [this](bool on) { m_apps.setEnabled(on); });
    connect(m_appsRow.menu, &QComboBox::activated, this, &ShortcutsPane::chooseApps);
    for (Action action : JunkHotKeys::kActions) {
        const Row &row = m_junkRows[junkRowIndex(action)];
        // The action is captured by value, because the loop variable is gone by the time the
        // signal fires.
        connect(row.toggle, &QCheckBox::toggled, this, [this, action](bool on) { m_junk.setEnabled(action, on); });
        connect(row.menu, &QComboBox::activated, this, [this, action](int index) { chooseJunk(action, index); });
    }
    // A change in either owner redraws all rows, since a combination taken or freed in one affects
    // the menus of the others.
    connect(&m_apps, &GlobalHotKey::presetIDChanged, this, &ShortcutsPane::render);
    connect(&m_apps, &GlobalHotKey::enabledChanged, this, &ShortcutsPane::render);
    connect(&m_junk, &JunkHotKeys::presetIDChanged, this, &ShortcutsPane::render);
    connect(&m_junk, &JunkHotKeys::enabledChanged, this, &ShortcutsPane::render);
    render();
}

ShortcutsPane::Row ShortcutsPane::makeRow(const QString &title, QWidget *parent)
{
    Row row;
    auto *line = new QHBoxLayout;
    line->setSpacing(8);
    row.toggle = new QCheckBox(title, parent);
    row.toggle->setObjectName(title);
    line->addWidget(row.toggle, 0, Qt::AlignVCenter);
    line->addStretch(1);
    row.menu = new QComboBox(parent);
    row.menu->setObjectName(title + u" preset"_s);
    row.menu->setFixedWidth(kMenuWidth);
    line->addWidget(row.menu, 0, Qt::AlignVCenter);
    // The cast is unchecked, so the parent must already have a QVBoxLayout when makeRow is called.
    // The switch and the menu are children of the parent; the line only places them.
    static_cast<QVBoxLayout *>(parent->layout())->addLayout(line);
    return row;
}

void ShortcutsPane::chooseApps(int index)
{
    // The id comes from the item's data, because taken combinations are left out and an index says
    // nothing lasting about a preset. It is read before setPresetID, whose signal can run render
    // and refill this menu.
    const int id = m_appsRow.menu->itemData(index).toInt();
    m_apps.setPresetID(id);
    UserDefaults::shared().setValue(QString::fromLatin1(GlobalHotKey::kPresetKey), id);
    // Follows setPresetID so that the new combination is in place when the key is registered
    // again.
    m_apps.reregister();
    render();
}

// Takes the same steps in the same order as chooseApps, with the id stored under the action's own
// key.
void ShortcutsPane::chooseJunk(Action action, int index)
{
    const int id = m_junkRows[junkRowIndex(action)].menu->itemData(index).toInt();
    m_junk.setPresetID(action, id);
    UserDefaults::shared().setValue(JunkHotKeys::presetKey(action), id);
    m_junk.registerAll();
    render();
}

void ShortcutsPane::render()
{
    {
        // Unblocked, setChecked would emit toggled and call the owner's setEnabled from inside a
        // redraw. The braces end the block as soon as the switch is set.
        const QSignalBlocker quiet(m_appsRow.toggle);
        m_appsRow.toggle->setChecked(m_apps.enabled());
    }
    fillShortcutMenu(m_appsRow.menu, ShortcutChoices::appsMenu(m_apps, m_junk), m_apps.presetID(), m_apps.enabled());
    for (Action action : JunkHotKeys::kActions) {
        const Row &row = m_junkRows[junkRowIndex(action)];
        {
            const QSignalBlocker quiet(row.toggle);
            row.toggle->setChecked(m_junk.enabled(action));
        }
        fillShortcutMenu(row.menu, ShortcutChoices::junkMenu(m_apps, m_junk, action), m_junk.presetID(action),
            m_junk.enabled(action));
    }
}

QCheckBox *ShortcutsPane::appsSwitch() const
{
    return m_appsRow.toggle;
}

QComboBox *ShortcutsPane::appsMenu() const
{
    return m_appsRow.menu;
}

QCheckBox *ShortcutsPane::junkSwitch(Action action) const
{
    // The index isn't range checked, so the action must be one of the four.
    return m_junkRows[junkRowIndex(action)].toggle;
}

QComboBox *ShortcutsPane::junkMenu(Action action) const
{
    return m_junkRows[junkRowIndex(action)].menu;
}
