/*
 * Builds a popup of fixed explanatory text. The constructor walks the table from sections() once
 * and turns its entries into badge rows, location rows or plain text blocks, depending on the
 * section's style and the entry's index. Nothing is rebuilt afterwards, so colours and pixmaps
 * stay as they were at construction. openBelow() places and shows the finished popup, and
 * hideEvent() reports through dismissed() that it has gone.
 */
#include "AppsWindow/Views/AppsLegendPopover.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

#include "AppsWindow/Views/AppsWindowColours.h"
#include "Engagement/Views/InlineMarkdown.h"
#include "Inspector/Views/InspectorPalette.h"
#include "Platform/Views/SymbolImage.h"

using namespace Qt::StringLiterals;

namespace
{

// Makes the labels for the whole popup, so the Markdown handling and the wrapping are the same
// throughout. A pointSize of 0 or less keeps the label's default size. The label belongs to
// `parent`.
QLabel *legendLabel(const QString &text, qreal pointSize, QFont::Weight weight, bool secondary, QWidget *parent)
{
    auto *label = new QLabel(parent);
    // Parsed once and used twice: as HTML for the display and as text for the accessible name, so
    // that assistive tools are not given the tags.
    const InlineText inline_ = inlineMarkdownText(text);
    // Set explicitly because a QLabel otherwise guesses from the content whether it is rich text,
    // and a label without tags could be treated differently from its neighbours.
    label->setTextFormat(Qt::RichText);
    label->setText(inlineTextHtml(inline_));
    label->setAccessibleName(inline_.text);
    label->setWordWrap(true);
    QFont font = label->font();
    if (pointSize > 0)
        font.setPointSizeF(pointSize);
    font.setWeight(weight);
    label->setFont(font);
    // A palette role rather than a colour, so the text follows the palette.
    if (secondary)
        label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// The title size is the caller's, 10 beside a badge and 9 in a plain entry, while the explanation
// stays at 9. The block has no margins of its own, so the row around it decides the position.
QWidget *textBlock(const AppsLegendPopover::Entry &entry, qreal titleSize, QWidget *parent)
{
    auto *block = new QWidget(parent);
    auto *column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(legendLabel(entry.title, titleSize, QFont::DemiBold, false, block));
    column->addWidget(legendLabel(entry.explanation, 9, QFont::Normal, true, block));
    return block;
}

QColor badgeColour(AppsLegendPopover::BadgeColour colour, const QPalette &palette)
{
    // There is no default label, which lets a compiler warn when a new enumerator is not handled.
    // Secondary leaves the switch for the return below, which also covers a value outside the
    // enum.
    switch (colour) {
    case AppsLegendPopover::BadgeColour::Green:
        return InspectorPalette::green();
    case AppsLegendPopover::BadgeColour::Orange:
        return InspectorPalette::orange();
    case AppsLegendPopover::BadgeColour::Red:
        return InspectorPalette::red();
    case AppsLegendPopover::BadgeColour::Secondary:
        break;
    }
    return palette.color(QPalette::PlaceholderText);
}

// A symbol on the left, the title and explanation on the right. The symbol column has a fixed
// width of 18, so the texts of successive rows start at the same x whatever the symbol.
QWidget *badgeRow(const AppsLegendPopover::Entry &entry, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    auto *symbol = new QLabel(row);
    symbol->setFixedWidth(18);
    symbol->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // The size is in logical pixels; the device pixel ratio is passed along so that the symbol can
    // be drawn sharply on a high-density screen. Ratio and palette come from the parent, as the
    // row itself is new and not yet in a layout.
    symbol->setPixmap(SymbolImage::pixmap(entry.symbolName, QSize(14, 14),
        badgeColour(entry.badgeColour, parent->palette()), parent->devicePixelRatioF()));
    layout->addWidget(symbol, 0, Qt::AlignTop);
    layout->addWidget(textBlock(entry, 10, row), 1);
    return row;
}

// Like badgeRow(), but with the symbol on a tinted chip and in smaller type. The chip is 22 wide:
// the symbol takes 11 and the padding 3 on either side, 17 together, which leaves room to centre
// it.
QWidget *locationRow(const AppsLegendPopover::Entry &entry, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    const QColor tint = AppsWindowColours::tint(entry.tint, parent->palette());
    auto *chip = new QLabel(row);
    chip->setFixedWidth(22);
    chip->setAlignment(Qt::AlignCenter);
    chip->setPixmap(SymbolImage::pixmap(entry.symbolName, QSize(11, 11), tint, parent->devicePixelRatioF()));
    // The same tint at 14 percent opacity, so the symbol stands out against its own colour.
    QColor backing = tint;
    backing.setAlphaF(0.14);
    // HexArgb writes the alpha into the colour name as #AARRGGBB. The default form drops it, and
    // the chip would be painted solid and swallow the symbol.
    chip->setStyleSheet(u"QLabel { background: %1; border-radius: 4px; padding: 3px; }"_s.arg(backing.name(QColor::HexArgb)));
    layout->addWidget(chip, 0, Qt::AlignTop);
    auto *column = new QVBoxLayout;
    column->setSpacing(1);
    column->addWidget(legendLabel(entry.title, 9, QFont::Bold, false, row));
    column->addWidget(legendLabel(entry.explanation, 8.5, QFont::Normal, true, row));
    layout->addLayout(column, 1);
    return row;
}

} // namespace

QString AppsLegendPopover::title()
{
    return u"What do these labels mean?"_s;
}

const std::vector<AppsLegendPopover::Section> &AppsLegendPopover::sections()
{
    using BC = BadgeColour;
    using T = InstallLocationTint;
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. Entries that give no symbol, badge colour or tint take the defaults of Entry. The
    // last member of a section holds zero-based positions: 1 to 4 under "Other terms" are the four
    // folder entries, after the "All / 30d" entry at 0. Adding, removing or moving an entry before
    // them means adjusting those numbers, or the wrong rows get the chip.
    static const std::vector<Section> kSections = {
        { u"Safety badges"_s, {}, EntryStyle::Badge,
            {
                { u"Safe"_s,
                    u"We don't see any issues with relocating this app. Move it freely — it should keep working exactly "
                    u"like before."_s,
                    u"checkmark.seal.fill"_s, BC::Green },
                { u"Caveat"_s,
                    u"Safe to move, but you should know about a small side effect — most commonly, macOS may ask you "
                    u"again for some permissions (Camera, Microphone, etc.) the first time you open the app after the "
                    u"move. That's normal; click Allow when it asks."_s,
                    u"info.circle.fill"_s, BC::Orange },
                { u"Override"_s,
                    u"There's a known risk with moving this app. We won't do it automatically — you have to click "
                    u"\"Override → Move\" on the row and confirm. The pop-up explains the specific risk (e.g. \"Adobe "
                    u"Creative Cloud may reinstall this app to /Applications\")."_s,
                    u"exclamationmark.triangle.fill"_s, BC::Red },
                { u"Blocked"_s,
                    u"We can't move this app safely. Common reasons: it's a built-in Apple app, it's currently running, "
                    u"or it's required by the system. You can quit it and refresh if it's just running."_s,
                    u"lock.fill"_s, BC::Secondary },
            },
            {} },
        { u"Update labels"_s,
            u"These tell you how the app gets its updates. Some updaters cope with relocation perfectly; others may "
            u"reinstall the app to its original location and undo the move."_s,
            EntryStyle::Update,
            {
                { u"Sparkle 1.x / Sparkle 2 (app mode)"_s,
                    u"Standard auto-update framework. Updates will continue to work normally after relocation."_s },
                { u"Sparkle 2 (package mode)"_s,
                    u"The app uses an installer-style update that may put it back in /Applications. If we see that "
                    u"happen, we'll offer to re-apply the relocation."_s },
                { u"Mac App Store"_s,
                    u"The App Store may reinstall this app at its original location during a Store-driven update. If "
                    u"that happens, we'll offer to re-apply the relocation, keep the new install, or remove the old "
                    u"copy."_s },
                { u"Adobe Creative Cloud"_s,
                    u"Adobe periodically reinstalls Creative Cloud apps to their original location. Same recovery: "
                    u"we'll offer to re-apply, keep the new install, or clean up."_s },
                { u"Microsoft AutoUpdate"_s,
                    u"Microsoft Office and Edge use installer packages that target /Applications. Same recovery as "
                    u"Adobe."_s },
                { u"Setapp"_s,
                    u"Setapp manages this app's lifecycle on its own — we don't relocate Setapp apps to avoid "
                    u"conflicting with its updates."_s },
                { u"Homebrew Cask"_s,
                    u"Installed via `brew install --cask`. Future `brew upgrade --cask` runs will reinstall to "
                    u"/Applications; we detect this and re-apply the symlink automatically."_s },
                { u"Custom Sparkle-style"_s,
                    u"The app uses its own updater. We don't know the details, so the safe choice is the manual "
                    u"Override path."_s },
            },
            {} },
        { u"Other terms"_s, {}, EntryStyle::Term,
            {
                { u"All / 30d / 60d / …"_s,
                    u"Filter the list by last-used age. Tap All to show every app regardless of when you last opened "
                    u"it; tap 30d / 60d / … to show only apps you haven't opened in at least that many days. The "
                    u"stepper next to ‘Older than’ lets you dial any exact number from 0 (any age) to 365 days."_s },
                { u"/Applications"_s, u"Installed system-wide — every user on this Mac can launch it."_s,
                    u"building.2.fill"_s, BC::Secondary, T::Blue },
                { u"~/Applications"_s,
                    u"Installed for you only — typical when an installer offers \"Install for me only\" ("_s
                        + perUserInstallerExample() + u" does this by default)."_s,
                    u"person.fill"_s, BC::Secondary, T::Green },
                { u"/Applications/Setapp"_s, u"Managed by Setapp. Setapp handles updates and licensing for this one."_s,
                    u"s.circle.fill"_s, BC::Secondary, T::Purple },
                { u"/Applications/Utilities"_s,
                    u"Legacy utilities folder. A handful of older installers still put things here."_s,
                    u"wrench.fill"_s, BC::Secondary, T::Grey },
                { u"Hide running"_s,
                    u"Don't show apps that are currently open. Running apps can't be moved anyway, so this just cleans "
                    u"up the list."_s },
                { u"Permissions: Camera, Microphone, …"_s,
                    u"macOS asks the user to grant these permissions individually. After the move, macOS may ask again "
                    u"because the app's location changed — this is normal, just click Allow."_s },
                { u"Never used"_s,
                    u"macOS has no record of this app being opened by you. It might be brand new, or you've never "
                    u"launched it."_s },
                { u"Symlink"_s,
                    u"An invisible shortcut that points from the old location to the new one. Lets the Dock, "
                    u"Launchpad, and Spotlight find the app at its original path even though it lives on NVMe."_s },
            },
            { 1, 2, 3, 4 } },
    };
    return kSections;
}

// Qt::Popup makes this a window of its own that closes on a click outside it. The size is fixed,
// so longer content has to scroll.
AppsLegendPopover::AppsLegendPopover(QWidget *parent)
    : QFrame(parent, Qt::Popup)
{
    setObjectName(u"appsLegend"_s);
    setFrameShape(QFrame::StyledPanel);
    setFixedSize(kWidth, kHeight);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    // The content takes the width of the viewport, which is what makes the labels wrap. With that,
    // no horizontal scroll bar is needed.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A bar that comes and goes could change the viewport's width and with it the line breaks.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);

    // Created without a parent; the scroll area takes ownership in setWidget() below.
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(18);
    QLabel *heading = legendLabel(title(), 11, QFont::DemiBold, false, content);
    heading->setObjectName(u"legendTitle"_s);
    column->addWidget(heading);
    // Dividers go between sections, not above the first: three sections get two.
    bool first = true;
    for (const Section &section : sections()) {
        if (!first) {
            auto *divider = new QFrame(content);
            divider->setFrameShape(QFrame::HLine);
            divider->setFrameShadow(QFrame::Sunken);
            column->addWidget(divider);
        }
        first = false;
        auto *sectionColumn = new QVBoxLayout;
        sectionColumn->setSpacing(10);
        sectionColumn->addWidget(legendLabel(section.header, 9.5, QFont::Bold, true, content));
        // An empty introduction gets no label, since even a blank one would add its height and the
        // spacing of 10.
        if (!section.introduction.isEmpty())
            sectionColumn->addWidget(legendLabel(section.introduction, 8.5, QFont::Normal, true, content));
        for (std::size_t i = 0; i < section.entries.size(); ++i) {
            const Entry &entry = section.entries[i];
            QWidget *row = nullptr;
            // The section's style is tested before the index, so badge sections never look at
            // locationRows. Under "Other terms", index 0 becomes a text block, 1 to 4 become
            // location rows, and from 5, "Hide running", it is text blocks again.
            if (section.style == EntryStyle::Badge) {
                row = badgeRow(entry, content);
            } else if (std::find(section.locationRows.begin(), section.locationRows.end(), i)
                != section.locationRows.end()) {
                row = locationRow(entry, content);
            } else {
                row = textBlock(entry, 9, content);
                // A small indent for the update labels. It is set on the widget and adds to the
                // zero margins of the layout inside.
                if (section.style == EntryStyle::Update)
                    row->setContentsMargins(4, 0, 0, 0);
            }
            sectionColumn->addWidget(row);
        }
        column->addLayout(sectionColumn);
    }
    // Takes up spare height, so the sections keep their spacing and stay at the top.
    column->addStretch();
    // Comes last because a scroll area expects the widget to have its layout by the time it is
    // set.
    scroll->setWidget(content);
}

void AppsLegendPopover::openBelow(const QRect &anchor)
{
    // Centred under the anchor. QRect::bottom() is the last row inside the rectangle, hence the 1.
    // An anchor at x 100, y 0, 40 wide and 20 high has its centre at x 119, which gives x -121 and
    // y 20; on a screen that starts at 0 the clamp below moves x to 0.
    QPoint topLeft(anchor.center().x() - kWidth / 2, anchor.bottom() + 1);
    // No screen is found when the anchor's centre lies outside them all; the position is then used
    // as computed.
    if (QScreen *screen = QGuiApplication::screenAt(anchor.center())) {
        const QRect area = screen->availableGeometry();
        // std::clamp requires that the lower bound is not above the upper one. On an area narrower
        // than the popup, right minus kWidth falls below left, so std::max raises it and the popup
        // sits at the left edge.
        topLeft.setX(std::clamp(topLeft.x(), area.left(), std::max(area.left(), area.right() - kWidth)));
        // Near the bottom of the screen the popup is pushed up and may cover the anchor. With rows
        // 0 to 799 available, the top can be at 199 at most.
        topLeft.setY(std::clamp(topLeft.y(), area.top(), std::max(area.top(), area.bottom() - kHeight)));
    }
    // Moved before it is shown, so it does not appear elsewhere first.
    move(topLeft);
    show();
}

// Emitting from here covers a click outside as well as a hide() from code, so listeners need one
// signal for both. The base class handles the event first.
void AppsLegendPopover::hideEvent(QHideEvent *event)
{
    QFrame::hideEvent(event);
    Q_EMIT dismissed();
}
