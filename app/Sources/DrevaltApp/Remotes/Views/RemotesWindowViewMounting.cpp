// The Mounting tab: the drive card and the sources by kind, drawn from the volume's published
// state each time it changes. The tab keeps no state of its own.
#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "Drives/Views/DrivesStyle.h"
#include "Inspector/Views/InspectorPalette.h"
#include "Platform/Workspace.h"
#include "Remotes/MountingSources.h"
#include "Remotes/Views/MountingDots.h"
#include "Remotes/Views/RemotesWindowView.h"

using namespace Qt::StringLiterals;

namespace
{

using Tone = CloudMountManager::Tone;

// Secondary leaves the switch and shares the last return, which is the only one that needs the
// widget. With no default case, a compiler can warn when a new tone has no colour here.
QColor mountingToneColour(Tone tone, const QWidget *widget)
{
    switch (tone) {
    case Tone::Green:
        return InspectorPalette::green();
    case Tone::Orange:
        return InspectorPalette::orange();
    case Tone::Red:
        return InspectorPalette::red();
    case Tone::Secondary:
        break;
    }
    return InspectorPalette::secondary(widget);
}

// Source names and failure messages are shown as they are, never read as markup.
QLabel *mountingText(const QString &text, const QFont &font, const QColor &colour, QWidget *parent)
{
    QLabel *label = DrivesStyle::text(text, font, colour, parent);
    // QLabel starts out guessing the format from the text, so a source titled `<b>Work</b>` would
    // come out bold without this.
    label->setTextFormat(Qt::PlainText);
    return label;
}

// A titled box: the title with its symbol above a framed column; the column is returned
// through `content`.
QWidget *mountingBox(const QString &title, const QString &symbol, QVBoxLayout *&content, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(6);
    titleRow->addWidget(InspectorPalette::symbolLabel(symbol, 16, InspectorPalette::accent(box), box));
    titleRow->addWidget(mountingText(
        title, InspectorPalette::font(box, 0, QFont::Bold), box->palette().color(QPalette::WindowText), box));
    titleRow->addStretch(1);
    column->addLayout(titleRow);
    auto *frame = new QFrame(box);
    // The name ties the style rule to this one frame. QLabel is a QFrame too, so a plain QFrame
    // rule would draw a border and background round each label in the box.
    frame->setObjectName(u"box"_s);
    frame->setStyleSheet(u"QFrame#box { border: 1px solid %1; border-radius: 6px; background: %2; }"_s.arg(
        InspectorPalette::css(InspectorPalette::separator(box)),
        InspectorPalette::css(InspectorPalette::faded(box->palette().color(QPalette::WindowText), 0.03))));
    content = new QVBoxLayout(frame);
    column->addWidget(frame);
    return box;
}

} // namespace

// Asks the manager afresh on each call and turns the tone into a colour of this window, so the
// result is good only for the card being drawn.
RemotesWindowView::DriveStatus RemotesWindowView::driveStatusText() const
{
    const CloudMountManager::Presentation shown =
        CloudMountManager::statusPresentation(m_stores.mountManager->status());
    return { shown.text, mountingToneColour(shown.tone, this), shown.busy };
}

// Returns null when there is nothing to show, and the caller has to test for it. An indicator wins
// over text: a presentation with both gets just the small circle, and one with neither gets no
// badge.
QWidget *RemotesWindowView::sourceStatusBadge(
    std::optional<CloudMountManager::EntryStatus> status, QWidget *parent) const
{
    if (!status)
        return nullptr;
    const CloudMountManager::Presentation shown = CloudMountManager::entryPresentation(*status);
    const QColor colour = mountingToneColour(shown.tone, this);
    if (shown.indicator)
        return InspectorPalette::symbolLabel(u"circle.fill"_s, 6, colour, parent);
    if (shown.text.isEmpty())
        return nullptr;
    return mountingText(shown.text, InspectorPalette::font(this, -2), colour, parent);
}

void RemotesWindowView::scheduleMountingRebuild()
{
    // Coalesced, and never inside the handler of a control the rebuild replaces.
    if (m_mountingRebuildPending)
        return;
    // Three changes reported before the event loop runs again give one rebuild: the first sets the
    // flag and queues the timer, the other two return early.
    m_mountingRebuildPending = true;
    // With the window as the timer's context, the call is dropped if the window is destroyed
    // first.
    QTimer::singleShot(0, this, [this] {
        // Cleared before the rebuild, so a change reported while the tab is being built queues
        // another rebuild and isn't lost.
        m_mountingRebuildPending = false;
        rebuildMountingTab();
    });
}

// Replaces the whole tab instead of updating its widgets. setWidget() deletes the old tab with all
// its controls, so no pointer to them may be kept across this call.
void RemotesWindowView::rebuildMountingTab()
{
    // Read before setWidget(), which puts the scroll bar back to zero.
    const int scrolled = m_mountingScroll->verticalScrollBar()->value();
    m_mountingScroll->setWidget(mountingTab());
    // setValue() limits the position to the scroll bar's current range, so a tab that has become
    // shorter can't be scrolled past its end.
    m_mountingScroll->verticalScrollBar()->setValue(scrolled);
}

// Builds the tab without a parent; the scroll area takes ownership of it in rebuildMountingTab().
QWidget *RemotesWindowView::mountingTab()
{
    const CloudMountManager &mount = *m_stores.mountManager;
    // Derived once and handed to the card and the groups, so the counts and the rows come from the
    // same lists. It is a local value: nothing that runs later, such as a click handler, may refer
    // to it.
    const MountingSources sources = MountingSources::derive(mount.entries(), mount.disabledIDs(), mount.entryStatus());
    auto *tab = new QWidget;
    tab->setObjectName(u"mountingTab"_s);
    auto *column = new QVBoxLayout(tab);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);
    column->addWidget(driveCard(sources, tab));
    // With no sources at all a hint takes the place of the groups. Otherwise a group is left out
    // when its own list is empty, so no box is drawn with a title and no rows.
    if (sources.all.isEmpty()) {
        QLabel *empty = mountingText(u"Add a cloud account, or pair a device, then choose what appears in the drive."_s,
            InspectorPalette::font(this, -1),
            InspectorPalette::secondary(this),
            tab);
        empty->setObjectName(u"noSources"_s);
        empty->setWordWrap(true);
        column->addWidget(empty);
    } else {
        if (!sources.cloud.isEmpty())
            column->addWidget(sourceGroup(u"Cloud accounts"_s, u"cloud"_s, sources.cloud, tab));
        if (!sources.thisMac.isEmpty())
            column->addWidget(sourceGroup(u"This Mac"_s, u"internaldrive"_s, sources.thisMac, tab));
        if (!sources.devices.isEmpty())
            column->addWidget(sourceGroup(u"Devices"_s, u"laptopcomputer"_s, sources.devices, tab));
    }
    QLabel *note = mountingText(u"Each source can be shown or hidden independently — toggling rebuilds the drive. An "
                                "unreachable source is skipped until it's back, without disturbing the others."_s,
        InspectorPalette::font(this, -1),
        InspectorPalette::secondary(this),
        tab);
    note->setWordWrap(true);
    column->addWidget(note);
    // Takes up the spare height, so the boxes stay at the top and aren't spread over a tall
    // window.
    column->addStretch(1);
    return tab;
}

// Draws the card from the manager's values at this moment. None of its widgets is updated
// afterwards; a new status or a changed switch appears with the next rebuild.
QWidget *RemotesWindowView::driveCard(const MountingSources &sources, QWidget *parent)
{
    const CloudMountManager &mount = *m_stores.mountManager;
    QVBoxLayout *content = nullptr;
    QWidget *card = mountingBox(u"Mounting"_s, u"externaldrive.badge.icloud"_s, content, parent);
    card->setObjectName(u"driveCard"_s);
    QWidget *inside = content->parentWidget();
    content->setContentsMargins(10, 10, 10, 10);
    content->setSpacing(10);

    auto *switchRow = new QHBoxLayout;
    auto *labels = new QVBoxLayout;
    labels->setSpacing(2);
    labels->addWidget(mountingText(u"Mount everything as one Finder drive"_s,
        InspectorPalette::font(this, 0),
        palette().color(QPalette::WindowText),
        inside));
    QLabel *explain = mountingText(u"Your cloud accounts, this Mac's Home, and every paired device appear together as "
                                   "one “Velmora” drive — changes sync automatically."_s,
        InspectorPalette::font(this, -1),
        InspectorPalette::secondary(this),
        inside);
    explain->setWordWrap(true);
    labels->addWidget(explain);
    switchRow->addLayout(labels, 1);
    auto *driveSwitch = new QCheckBox(inside);
    driveSwitch->setObjectName(u"driveSwitch"_s);
    driveSwitch->setAccessibleName(u"Mount everything as one Finder drive"_s);
    // Setting the box in code doesn't emit clicked(), so drawing the current value never sends a
    // request back to the manager.
    driveSwitch->setChecked(mount.enabled());
    // The switch shows the manager's value; a click only asks for the change.
    connect(driveSwitch, &QCheckBox::clicked, this, [this](bool on) { m_stores.mountManager->setEnabled(on); });
    switchRow->addWidget(driveSwitch, 0, Qt::AlignTop);
    content->addLayout(switchRow);

    const DriveStatus status = driveStatusText();
    auto *statusRow = new QHBoxLayout;
    statusRow->setSpacing(6);
    // The row starts with either the dots or the coloured circle, never both, and each has its own
    // object name to be found by.
    if (status.busy) {
        auto *dots = new MountingDots(inside);
        dots->setObjectName(u"mountingDots"_s);
        statusRow->addWidget(dots);
    } else {
        QLabel *dot = InspectorPalette::symbolLabel(u"circle.fill"_s, 7, status.colour, inside);
        dot->setObjectName(u"statusDot"_s);
        statusRow->addWidget(dot);
    }
    QLabel *statusText = mountingText(status.text, InspectorPalette::font(this, -1), status.colour, inside);
    statusText->setObjectName(u"driveStatus"_s);
    // Two lines at most, the first two of a long sentence.
    statusText->setWordWrap(true);
    statusText->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    // The height is capped in pixels: with a line spacing of 16 the label gets 32 at most. Top
    // alignment makes the text from the third line on the part that is cut off.
    statusText->setMaximumHeight(2 * statusText->fontMetrics().lineSpacing());
    statusRow->addWidget(statusText, 1);
    content->addLayout(statusRow);

    // The counts are left out while the drive is off, even if there are sources.
    if (mount.enabled() && !sources.all.isEmpty()) {
        QLabel *counts = mountingText(
            sources.countsLine(), InspectorPalette::font(this, -2), InspectorPalette::secondary(this), inside);
        counts->setObjectName(u"countsLine"_s);
        content->addWidget(counts);
    }

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    auto *remount = new QPushButton(u"Remount / Repair"_s, inside);
    remount->setObjectName(u"remountButton"_s);
    // Follows the enabled value at drawing time; remountRepair() asks the manager again when
    // clicked.
    remount->setEnabled(mount.enabled());
    connect(remount, &QPushButton::clicked, this, &RemotesWindowView::remountRepair);
    buttons->addWidget(remount);
    // The button exists only for a mounted drive. The mount point may still be gone by the time of
    // the click, which revealInFinder() allows for.
    if (mount.status().kind() == CloudMountManager::Status::Kind::Mounted) {
        auto *reveal = new QPushButton(u"Reveal in Finder"_s, inside);
        reveal->setObjectName(u"revealButton"_s);
        connect(reveal, &QPushButton::clicked, this, &RemotesWindowView::revealInFinder);
        buttons->addWidget(reveal);
    }
    buttons->addStretch(1);
    content->addLayout(buttons);
    return card;
}

// Expects a list that isn't empty for a sensible box; mountingTab() checks that before calling.
// The title also goes into the object name, as in `sourceGroup.Devices`, so rewording a title
// changes that name.
QWidget *RemotesWindowView::sourceGroup(
    const QString &title, const QString &symbol, const QList<CloudMountManager::Entry> &sources, QWidget *parent)
{
    QVBoxLayout *content = nullptr;
    QWidget *group = mountingBox(title, symbol, content, parent);
    group->setObjectName(u"sourceGroup."_s + title);
    content->setContentsMargins(10, 4, 10, 4);
    content->setSpacing(0);
    QWidget *inside = content->parentWidget();
    for (const CloudMountManager::Entry &source : sources) {
        content->addWidget(sourceRow(source, inside));
        // Draws a line between rows but not below the last: for ids a, b, c there is one after a
        // and one after b. This relies on ids being distinct within the group.
        if (source.id != sources.constLast().id)
            content->addWidget(InspectorPalette::separatorLine(inside));
    }
    return group;
}

// One row, from left to right: symbol, name, optional badge, then the switch pushed to the far
// edge by the stretch. The source's id is part of the object name, so a single row can be found.
QWidget *RemotesWindowView::sourceRow(const CloudMountManager::Entry &source, QWidget *parent)
{
    const CloudMountManager &mount = *m_stores.mountManager;
    auto *row = new QWidget(parent);
    row->setObjectName(u"sourceRow."_s + source.id);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 6, 0, 6);
    layout->setSpacing(10);
    QLabel *symbol = InspectorPalette::symbolLabel(source.icon, 16, InspectorPalette::accent(this), row);
    // A fixed width makes the names start at the same position, however wide each symbol is.
    symbol->setFixedWidth(22);
    symbol->setAlignment(Qt::AlignCenter);
    layout->addWidget(symbol);
    QLabel *name = mountingText(
        source.title, InspectorPalette::font(this, 0, QFont::Medium), palette().color(QPalette::WindowText), row);
    name->setObjectName(u"sourceName"_s);
    layout->addWidget(name);
    const auto status = mount.entryStatus().constFind(source.id);
    // An id with no recorded status is passed as nullopt, and the row then has no badge.
    if (QWidget *badge = sourceStatusBadge(
            status == mount.entryStatus().constEnd() ? std::nullopt : std::optional(status.value()), row)) {
        badge->setObjectName(u"sourceBadge"_s);
        layout->addWidget(badge);
    }
    layout->addStretch(1);
    auto *shown = new QCheckBox(row);
    shown->setObjectName(u"sourceSwitch"_s);
    // The box has no text of its own, so the title is what a screen reader can announce for it.
    shown->setAccessibleName(source.title);
    // The manager lists the hidden sources, so the test is negated: a source it has no entry for
    // is drawn as switched on.
    shown->setChecked(!mount.disabledIDs().contains(source.id));
    // The id is copied because `source` refers to an element of a list that is gone by the time of
    // a click.
    connect(shown, &QCheckBox::clicked, this, [this, id = source.id](bool on) {
        m_stores.mountManager->setIncluded(id, on);
    });
    layout->addWidget(shown);
    return row;
}

// The button shows the state of the last rebuild, so both conditions are read from the manager
// again here.
void RemotesWindowView::remountRepair()
{
    CloudMountManager &mount = *m_stores.mountManager;
    // requestRemount() marks the remount at once, so a second click finds it under way.
    if (!mount.enabled() || mount.remounting())
        return;
    mount.requestRemount();
}

// Without a mount point the click does nothing.
void RemotesWindowView::revealInFinder()
{
    if (const std::optional<QString> point = m_stores.mountManager->mountPoint())
        m_stores.workspace->reveal(*point);
}
