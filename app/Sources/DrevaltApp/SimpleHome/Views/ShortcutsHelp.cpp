/*
 * Fills a fixed-width column with labels that show the hot key stores' present settings, and
 * builds it anew whenever a store reports a changed switch or preset. rebuild() empties the column
 * and both text lists, then goes from top to bottom through addTitle(), addRow() and addDivider().
 * Each of these adds its widget and its text together, so the lists mirror what is on screen. The
 * stores are held by reference and have to stay alive while a rebuild can happen.
 */
#include "SimpleHome/Views/ShortcutsHelp.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "Foundation/Views/CardPalette.h"
#include "Junk/GlobalHotKey.h"
#include "Junk/JunkHotKeys.h"
#include "Platform/DesktopSession.h"
#include "Platform/GlobalHotKeys.h"

using namespace Qt::StringLiterals;

namespace
{

// The gestures of the curtain: fixed, not assignable.
const std::pair<const char16_t *, const char16_t *> kGestures[] = {
    { u"Open the curtain", u"Pointer to edge" },
    { u"Copy a scrap", u"Click" },
    { u"Preview a scrap", u"Click the eye" },
    { u"Delete a scrap", u"Two-finger tap" },
    { u"Scroll the row", u"Move to an edge" },
};

// A key combination on a key cap.
class KeyCap final : public QLabel
{
public:
    KeyCap(const QString &text, QWidget *parent)
        : QLabel(parent)
    {
        setObjectName(u"KeyCap"_s);
        setTextFormat(Qt::PlainText);
        setText(text);
        setFont(CardPalette::font(13, QFont::DemiBold));
        // The margins enlarge the label's size hint, which leaves room round the text for the
        // rounded background.
        setContentsMargins(7, 2, 7, 2);
        QPalette colours = palette();
        colours.setColor(QPalette::WindowText, CardPalette::secondary(*this));
        setPalette(colours);
    }

protected:
    // Fills the cap first and lets QLabel draw the text over it.
    void paintEvent(QPaintEvent *event) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(CardPalette::withAlpha(CardPalette::primary(*this), 0.08));
        painter.drawRoundedRect(QRectF(rect()), 5, 5);
        // QLabel opens its own painter on this widget, and a widget can have only one active
        // painter at a time, so this one ends first.
        painter.end();
        QLabel::paintEvent(event);
    }
};

QString labelOf(bool enabled, const QString &presetLabel)
{
    return enabled ? presetLabel : u"Off"_s;
}

} // namespace

// m_switches may refer to m_appSwitches. That member is declared ahead of it, so it is already
// constructed when the reference is bound, and it lives as long as the widget.
ShortcutsHelp::ShortcutsHelp(Stores stores, QWidget *parent)
    : QWidget(parent)
    , m_apps(stores.apps ? *stores.apps : GlobalHotKey::shared())
    , m_junk(stores.junk ? *stores.junk : JunkHotKeys::shared())
    , m_switches(stores.switches ? *stores.switches : m_appSwitches)
{
    setObjectName(u"ShortcutsHelp"_s);
    setFixedWidth(kWidth);
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(14, 14, 14, 14);
    m_column->setSpacing(8);
    // rebuild() takes no arguments and reads every setting afresh, so it does not matter which
    // signal called it.
    connect(&m_apps, &GlobalHotKey::enabledChanged, this, &ShortcutsHelp::rebuild);
    connect(&m_apps, &GlobalHotKey::presetIDChanged, this, &ShortcutsHelp::rebuild);
    connect(&m_junk, &JunkHotKeys::enabledChanged, this, &ShortcutsHelp::rebuild);
    connect(&m_junk, &JunkHotKeys::presetIDChanged, this, &ShortcutsHelp::rebuild);
    rebuild();
}

QList<ShortcutsHelp::Row> ShortcutsHelp::rows() const
{
    return m_rows;
}

bool ShortcutsHelp::showsJunkSection() const
{
    return m_junkShown;
}

QStringList ShortcutsHelp::lines() const
{
    return m_lines;
}

// Without the Zozi Zore section, rows() ends up with one entry. With it, there are 1 + 4 + 5 + 1 =
// 11, as the gestures and the paste shortcut are rows as well.
void ShortcutsHelp::rebuild()
{
    // takeAt() hands over the layout item but does not delete its widget, so both are deleted
    // here. The widget goes first because it is reached through the item. A row takes its name
    // label and key cap with it, as they are its children.
    while (QLayoutItem *item = m_column->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_rows.clear();
    m_lines.clear();
    addTitle(u"Keyboard Shortcuts"_s);
    addRow(u"Open the Apps grid"_s, labelOf(m_apps.enabled(), m_apps.currentPreset().label));
    // An unset switch counts as on: only an explicit false removes the section.
    m_junkShown = m_switches.manifestJunkFlag() != false && m_switches.junkEnabledLocally() != false;
    if (m_junkShown) {
        using Action = JunkHotKeys::Action;
        addDivider();
        addRow(u"Open the Zozi Zore"_s, labelOf(m_junk.enabled(Action::Open), m_junk.openPreset().label));
        addRow(u"Save clipboard to Junk"_s, labelOf(m_junk.enabled(Action::Capture), m_junk.capturePreset().label));
        addRow(u"New note"_s, labelOf(m_junk.enabled(Action::NewNote), m_junk.newNotePreset().label));
        addRow(u"Toggle dock position"_s, labelOf(m_junk.enabled(Action::TogglePosition), m_junk.togglePreset().label));
        addDivider();
        addTitle(u"Zozi Zore Gestures"_s);
        for (const auto &[label, key] : kGestures)
            addRow(QString::fromUtf16(label), QString::fromUtf16(key));
        // This combination comes from no store, so it bypasses labelOf() and cannot read "Off".
        addRow(u"Paste without formatting"_s,
            GlobalHotKeys::label(GlobalHotKeys::kKeyV, GlobalHotKeys::kCommand | GlobalHotKeys::kShift));
    }
    addDivider();
    // Where the desktop keeps keys from us, the rows above are what would be set, not what works.
    if (const QString unavailable = DesktopSession::hotKeysUnavailableText(); !unavailable.isEmpty()) {
        QLabel *why = CardPalette::plainLabel(
            unavailable, CardPalette::font(11, QFont::Normal), CardPalette::secondary(*this), true, this);
        why->setObjectName(u"ShortcutsUnavailable"_s);
        m_column->addWidget(why);
        m_lines << unavailable;
    }
    const QString caption =
        u"Change shortcuts in Settings \u2192 Shortcuts; curtain options in Settings \u2192 Advanced."_s;
    QLabel *note = CardPalette::plainLabel(
        caption, CardPalette::font(11, QFont::Normal), CardPalette::secondary(*this), true, this);
    note->setObjectName(u"ShortcutsCaption"_s);
    m_column->addWidget(note);
    m_lines << caption;
    // The width is fixed, so only the height follows the number of lines.
    adjustSize();
}

void ShortcutsHelp::addTitle(const QString &text)
{
    QLabel *title =
        CardPalette::plainLabel(text, CardPalette::font(13, QFont::DemiBold), CardPalette::primary(*this), false, this);
    m_column->addWidget(title);
    m_lines << text;
}

// Adds one line with the name on the left and the key cap on the right. It is recorded as a pair
// in m_rows and as joined text in m_lines, for instance "New note | Off".
void ShortcutsHelp::addRow(const QString &label, const QString &key)
{
    auto *row = new QWidget(this);
    row->setObjectName(u"ShortcutRow"_s);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(0);
    QLabel *name =
        CardPalette::plainLabel(label, CardPalette::font(12, QFont::Normal), CardPalette::primary(*this), false, row);
    line->addWidget(name, 0, Qt::AlignVCenter);
    // The stretch pushes the key cap to the right edge. The 16 pixels after it remain when the
    // stretch shrinks to nothing, so a long name never touches the cap.
    line->addStretch(1);
    line->addSpacing(16);
    line->addWidget(new KeyCap(key, row), 0, Qt::AlignVCenter);
    m_column->addWidget(row);
    m_rows.append({ label, key });
    m_lines << label + u" | "_s + key;
}

void ShortcutsHelp::addDivider()
{
    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    // A plain QFrame line is drawn in the WindowText colour, so the faint tone is set through that
    // role.
    QPalette colours = divider->palette();
    colours.setColor(QPalette::WindowText, CardPalette::withAlpha(CardPalette::primary(*this), 0.12));
    divider->setPalette(colours);
    m_column->addWidget(divider);
    m_lines << u"\u2014"_s;
}
