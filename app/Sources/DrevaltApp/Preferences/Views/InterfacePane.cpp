/*
 * Builds a settings tab of three groups whose controls write to the shared user defaults. The
 * constructor makes the groups first and then runs the two render methods, which use those widgets
 * to show the stored state. A click on a mode row or the suggestions switch stores the value and
 * renders again. The Dock checkbox instead takes its stored value once, while it is built.
 */
#include "Preferences/Views/InterfacePane.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "Assistant/IntelligenceSelection.h"
#include "Platform/AppBus.h"
#include "Platform/LanguageModel.h"
#include "Platform/UserDefaults.h"
#include "Preferences/Views/ModeRow.h"
#include "Preferences/Views/PaneStyle.h"
#include "Foundation/Views/SetupStyle.h"

using namespace Qt::StringLiterals;
using SetupStyle::TextStyle;

namespace
{

constexpr int kInterfaceRadioSide = 15;
const QString kInterfaceIntelligenceKey = u"UseAppleIntelligence"_s;

// A missing or non-string value counts as "simple". Another string comes back unchanged, which
// leaves both rows unselected in renderModes().
QString storedInterfaceMode()
{
    const QVariant value = UserDefaults::shared().value(QString::fromLatin1(InterfacePane::kModeKey));
    if (!value.isValid() || value.typeId() != QMetaType::QString)
        return u"simple"_s;
    return value.toString();
}

// The type check matters because QVariant::toBool() would also accept the number 1 or the text
// "true"; here only a real bool can switch the Dock icon on.
bool storedDockPresence()
{
    const QVariant value = UserDefaults::shared().value(QString::fromLatin1(InterfacePane::kDockKey));
    return value.typeId() == QMetaType::Bool && value.toBool();
}

} // namespace

InterfacePane::InterfacePane(QWidget *parent)
    : QWidget(parent)
{
    QVBoxLayout *column = PaneStyle::scrollingColumn(this, 18);
    QWidget *content = column->parentWidget();
    column->addWidget(PaneStyle::title(u"Interface"_s, 17, content));
    column->addWidget(makeModeGroup());
    column->addWidget(makeSuggestionsGroup());
    column->addWidget(makeDockGroup());
    renderModes();
    renderSuggestions();
}

QWidget *InterfacePane::makeModeGroup()
{
    QVBoxLayout *inner = nullptr;
    QGroupBox *box = PaneStyle::groupBox(u"How Velmora opens"_s, u"square.grid.2x2"_s, 12, 10, this, &inner);
    const auto addRow = [&](const QString &mode, const QString &title, const QString &description) {
        auto *row = new ModeRow(title, description, kInterfaceRadioSide, box);
        row->setObjectName(u"mode."_s + mode);
        // The mode is captured by value because the click comes after makeModeGroup() has
        // returned, when references to its locals would dangle.
        connect(row, &QAbstractButton::clicked, this, [this, mode] {
            UserDefaults::shared().setValue(QString::fromLatin1(kModeKey), mode);
            // Draws both rows from the value just stored, so one is selected and the other cleared
            // in the same step.
            renderModes();
        });
        inner->addWidget(row);
        return row;
    };
    m_simple = addRow(u"simple"_s, u"Intelligence"_s,
        u"A calm window that figures out what helps most and does it for you — best for most people."_s);
    inner->addWidget(SetupStyle::divider(Qt::Horizontal, box));
    m_advanced = addRow(u"advanced"_s, u"Advanced"_s,
        u"The menu-bar popover and all the specialist windows — full control for power users."_s);
    QLabel *note = SetupStyle::secondaryLabel(
        u"Takes effect the next time you click the Velmora menu-bar icon. You can switch back any time."_s,
        TextStyle::Caption, box, true);
    note->setContentsMargins(0, 4, 0, 0);
    inner->addWidget(note);
    return box;
}

QWidget *InterfacePane::makeSuggestionsGroup()
{
    QVBoxLayout *inner = nullptr;
    QGroupBox *box = PaneStyle::groupBox(u"Smart suggestions"_s, u"apple.intelligence"_s, 8, 10, this, &inner);
    m_intelligence = new QCheckBox(u"Use Apple Intelligence when available"_s, box);
    m_intelligence->setObjectName(u"useAppleIntelligence"_s);
    connect(m_intelligence, &QCheckBox::toggled, this, [this](bool on) {
        UserDefaults::shared().setValue(kInterfaceIntelligenceKey, on);
        // Returns to the stored state after the write; the signal blocker in renderSuggestions()
        // keeps this from looping.
        renderSuggestions();
    });
    inner->addWidget(m_intelligence);
    m_intelligenceStatus = SetupStyle::secondaryLabel(QString(), TextStyle::Caption, box, true);
    m_intelligenceStatus->setObjectName(u"intelligenceStatus"_s);
    inner->addWidget(m_intelligenceStatus);
    // "Open System Settings…" leads to a settings page this system does not have: never shown.
    return box;
}

QWidget *InterfacePane::makeDockGroup()
{
    QVBoxLayout *inner = nullptr;
    QGroupBox *box = PaneStyle::groupBox(u"Dock"_s, u"dock.rectangle"_s, 8, 10, this, &inner);
    m_dock = new QCheckBox(u"Show Velmora in the Dock"_s, box);
    m_dock->setObjectName(u"showInDock"_s);
    // Set before the connect below, so loading the stored value neither writes it back nor posts a
    // change.
    m_dock->setChecked(storedDockPresence());
    connect(m_dock, &QCheckBox::toggled, this, [](bool on) {
        UserDefaults::shared().setValue(QString::fromLatin1(kDockKey), on);
        AppBus::shared().post(u"Velmora.dockPreferenceChanged"_s);
    });
    inner->addWidget(m_dock);
    inner->addWidget(SetupStyle::secondaryLabel(u"Off by default — Velmora lives in the menu bar. Turn this on to keep "
                                                u"a Dock icon as well, in either view."_s,
        TextStyle::Caption, box, true));
    return box;
}

void InterfacePane::renderModes()
{
    const QString mode = storedInterfaceMode();
    // The members are typed as QAbstractButton but are created as ModeRow in makeModeGroup(),
    // which is what makes these casts valid.
    static_cast<ModeRow *>(m_simple)->setSelected(mode == u"simple"_s);
    static_cast<ModeRow *>(m_advanced)->setSelected(mode == u"advanced"_s);
}

void InterfacePane::renderSuggestions()
{
    // The model's availability is only asked for when the system has an on-device model at all.
    const bool usable = LanguageModel::systemHasOnDeviceModel()
        && LanguageModel::defaultModelAvailability() == LanguageModel::Availability::Available;
    // Without the blocker a changed tick would emit toggled, which stores the value and calls this
    // method again.
    const QSignalBlocker quiet(m_intelligence);
    // The tick follows useAppleIntelligence(), while usable only decides whether the user can
    // change it.
    m_intelligence->setChecked(useAppleIntelligence());
    m_intelligence->setEnabled(usable);
    m_intelligenceStatus->setText(intelligenceAvailabilityText());
}

// Reads the rows and not the defaults, so it reports what is drawn on screen. A stored value that
// matches neither row gives nullopt.
std::optional<QString> InterfacePane::selectedMode() const
{
    if (static_cast<const ModeRow *>(m_simple)->isSelected())
        return u"simple"_s;
    if (static_cast<const ModeRow *>(m_advanced)->isSelected())
        return u"advanced"_s;
    return std::nullopt;
}

// Returns null for a name other than "simple" or "advanced", so callers must check the result.
QAbstractButton *InterfacePane::modeRow(const QString &mode) const
{
    if (mode == u"simple"_s)
        return m_simple;
    if (mode == u"advanced"_s)
        return m_advanced;
    return nullptr;
}

QCheckBox *InterfacePane::intelligenceSwitch() const
{
    return m_intelligence;
}

QLabel *InterfacePane::intelligenceStatus() const
{
    return m_intelligenceStatus;
}

QCheckBox *InterfacePane::dockSwitch() const
{
    return m_dock;
}
