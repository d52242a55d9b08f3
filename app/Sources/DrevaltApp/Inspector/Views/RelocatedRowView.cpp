/*
 * Lays out one relocated folder in three parts: size and auto-sync icon, name and details, then
 * the action buttons. Everything except the age in the Moved line is decided in the constructor
 * from the item, its integrity and the running flag, so a change of state needs a new row. Clicks
 * call the callbacks copied from Actions, and an empty callback is skipped. A one-second timer,
 * running only while the row is shown, keeps the age current through refreshMoved. Optional parts
 * stay null when they don't apply, and the accessors pass that on.
 */
#include "Inspector/Views/RelocatedRowView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "Inspector/AutoSyncTexts.h"
#include "Inspector/RelocatedItemRules.h"
#include "Inspector/SizeTexts.h"
#include "Inspector/Views/ActivityIndicator.h"
#include "Inspector/Views/InspectorPalette.h"
#include "Inspector/Views/RowSyncIconButton.h"
#include "Platform/RelativeDateFormatter.h"
#include "Platform/Views/MonospacedFont.h"
#include "Platform/Views/SymbolImage.h"

using namespace Qt::StringLiterals;

namespace
{

// The size is relative to the widget's own font: a delta of -3 on a 13 point widget gives 10
// points.
QFont monospaced(const QWidget *widget, qreal delta, QFont::Weight weight = QFont::Normal)
{
    QFont font = monospacedFont();
    font.setPointSizeF(widget->font().pointSizeF() + delta);
    font.setWeight(weight);
    return font;
}

// A path keeps its own text (blanks, quotes, line feeds) and is cut in the middle when long.
class MiddleElidedPath final : public QLabel
{
public:
    MiddleElidedPath(const QString &text, QWidget *parent)
        : QLabel(parent)
        , m_full(text)
    {
        setTextFormat(Qt::PlainText);
        setMinimumWidth(40);
        // Ignoring the width hint lets the layout squeeze a long path down to the minimum width
        // instead of widening the whole row.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setToolTip(text);
        QLabel::setText(text);
    }
    // The label's own text() may hold the shortened form, so callers that need the real path read
    // it here.
    const QString &full() const
    {
        return m_full;
    }

protected:
    // Each resize starts again from the full text, so widening the row brings back what an
    // earlier, narrower width cut away.
    void resizeEvent(QResizeEvent *event) override
    {
        QLabel::resizeEvent(event);
        // One line: a line feed in a name shows as a symbol rather than a second line.
        QString line = m_full;
        // A name made of a, a line feed and b shows as a␤b; only the displayed copy changes, not
        // m_full.
        line.replace(u'\n', u'␤');
        QLabel::setText(fontMetrics().elidedText(line, Qt::ElideMiddle, width()));
    }

private:
    QString m_full;
};

// One tint serves both the text and the background, where the opacity fades it: 0.15 gives a light
// wash behind full-strength lettering.
QPushButton *badgeButton(const QString &symbol, const QString &title, const QColor &tint, qreal opacity, QWidget *parent)
{
    auto *button = new QPushButton(SymbolImage::icon(symbol, tint), title, parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setIconSize(QSize(12, 12));
    button->setFont(InspectorPalette::font(parent, -3));
    button->setStyleSheet(u"QPushButton { color: "_s + InspectorPalette::css(tint) + u"; background: "_s
        + InspectorPalette::css(InspectorPalette::faded(tint, opacity))
        + u"; border: none; border-radius: 5px; padding: 3px 8px; }"_s);
    return button;
}

// If the record says 12:00:05 and the clock 12:00:04, the age is measured from 12:00:05 and comes
// out as zero.
QString movedLine(const QDateTime &completedAt, const QDateTime &now)
{
    // A record stamped to the second can lie a moment ahead of the clock: it is not "in" the future.
    return u"Moved "_s + AutoSyncTexts::relativeDateFormatter().localizedString(completedAt, std::max(now, completedAt));
}

} // namespace

RelocatedRowView::RelocatedRowView(const RelocatedItem &item,
    bool moveBackRunning,
    const std::optional<AutoSyncPolicy> &policy,
    const std::optional<RelocatedItem> &itemForSource,
    const QDateTime &now,
    const Actions &actions,
    QWidget *parent)
    : QWidget(parent)
    , m_item(item)
    , m_clock(new QTimer(this))
{
    // Only configured here; showEvent starts it, so a row that is never shown never ticks.
    m_clock->setInterval(1000);
    connect(m_clock, &QTimer::timeout, this, &RelocatedRowView::refreshMoved);
    // A reference into the caller's item, good only during construction. Callbacks that run later
    // therefore copy the strings they need or read m_item.
    const MoveManifest &m = item.manifest;
    const QColor secondary = InspectorPalette::secondary(this);
    const QString secondaryCss = u"color: "_s + InspectorPalette::css(secondary);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 6, 12, 6);
    row->setSpacing(12);

    auto *sizeColumn = new QVBoxLayout;
    sizeColumn->setSpacing(4);
    m_size = new QLabel(formatBytes(bytesFromKiB(m.srcSizeKB)), this);
    m_size->setFont(monospaced(this, 0, QFont::DemiBold));
    m_size->setStyleSheet(secondaryCss);
    m_size->setAlignment(Qt::AlignRight | Qt::AlignTop);
    sizeColumn->addWidget(m_size, 0, Qt::AlignRight);
    const RelocatedItemRules::SyncIconState iconState = RelocatedItemRules::syncIconState(policy);
    const QString source = m.src;
    // The callback hands back the policy and item as they were when the row was built, not as they
    // are at the time of the click.
    m_syncIcon = new RowSyncIconButton(
        iconState,
        [toggle = actions.toggleAutoSync, source, policy, itemForSource] {
            if (toggle)
                toggle(source, policy, itemForSource);
        },
        this);
    // The row's per-folder text wraps the icon's own state text.
    m_syncIcon->setToolTip(RelocatedItemRules::helpText(iconState) + u"\n\n"_s
        + (policy ? AutoSyncTexts::helpText(*policy, now) : RelocatedItemRules::kNotEnrolledRowHelp));
    sizeColumn->addWidget(m_syncIcon, 0, Qt::AlignRight);
    sizeColumn->addStretch(1);
    auto *sizeHolder = new QWidget(this);
    // A fixed width lines up the names of all rows, whatever the length of their size texts.
    sizeHolder->setFixedWidth(88);
    sizeHolder->setLayout(sizeColumn);
    sizeColumn->setContentsMargins(0, 0, 0, 0);
    row->addWidget(sizeHolder, 0, Qt::AlignTop);

    auto *info = new QVBoxLayout;
    info->setSpacing(1);
    // The part after the last slash: /Users/me/Photos gives Photos. Without any slash lastIndexOf
    // returns -1, so mid(0) keeps the whole text.
    m_title = new MiddleElidedPath(m.src.mid(m.src.lastIndexOf(u'/') + 1), this);
    m_title->setFont(InspectorPalette::font(this, 0));
    info->addWidget(m_title);
    m_path = new MiddleElidedPath(m.src, this);
    m_path->setFont(monospaced(this, -3));
    m_path->setStyleSheet(secondaryCss);
    m_path->setTextInteractionFlags(Qt::TextSelectableByMouse);
    info->addWidget(m_path);
    // Without a completion time m_moved stays null, which also keeps the clock from starting in
    // showEvent.
    if (m.completedAt) {
        m_moved = new QLabel(movedLine(*m.completedAt, now), this);
        m_moved->setFont(InspectorPalette::font(this, -3));
        m_moved->setStyleSheet(secondaryCss);
        info->addWidget(m_moved);
    }
    const std::optional<RelocatedItemRules::Warning> warning = RelocatedItemRules::warning(item);
    if (warning) {
        const QColor tint = warning->severe ? InspectorPalette::red() : InspectorPalette::orange();
        auto *line = new QHBoxLayout;
        line->setSpacing(4);
        line->addWidget(InspectorPalette::symbolLabel(warning->symbol, 10, tint, this), 0, Qt::AlignTop);
        m_warning = new QLabel(warning->text, this);
        m_warning->setWordWrap(true);
        m_warning->setFont(InspectorPalette::font(this, -3));
        m_warning->setStyleSheet(u"color: "_s + InspectorPalette::css(tint));
        line->addWidget(m_warning, 1);
        info->addLayout(line);
    }
    row->addLayout(info, 1);

    const bool offered = RelocatedItemRules::moveBackOffered(item.integrity);
    // Exactly one of three widgets fills this place: the activity indicator, the working button or
    // the inert badge. A running move back wins over what the integrity would offer.
    if (moveBackRunning) {
        m_busy = new ActivityIndicator(14, this);
        row->addWidget(m_busy, 0, Qt::AlignTop);
    } else if (offered) {
        m_moveBack = badgeButton(u"arrow.left.circle.fill"_s, u"Move back"_s, InspectorPalette::green(), 0.15, this);
        m_moveBack->setToolTip(u"Copy this folder back to its original location on internal storage. Removes the "
                               "symlink and deletes the NVMe copy on success."_s);
        // Having the row as context object ends the connection with the row, so m_item is valid
        // whenever this runs.
        connect(m_moveBack, &QPushButton::clicked, this, [this, act = actions.moveBack] {
            if (act)
                act(m_item);
        });
        row->addWidget(m_moveBack, 0, Qt::AlignTop);
    } else {
        m_inert = new QLabel(u"Move back"_s, this);
        m_inert->setFont(InspectorPalette::font(this, -3));
        m_inert->setStyleSheet(u"QLabel { color: "_s + InspectorPalette::css(secondary) + u"; background: "_s
            + InspectorPalette::css(InspectorPalette::faded(secondary, 0.10))
            + u"; border-radius: 5px; padding: 3px 8px; }"_s);
        // The badge explains itself with the warning's text, and has no tooltip when there is no
        // warning.
        m_inert->setToolTip(warning ? warning->text : QString());
        row->addWidget(m_inert, 0, Qt::AlignTop);
    }
    // Decided separately from Move back, so it can stand beside either the button or the badge,
    // but it is withheld while a move back of this folder runs.
    if (RelocatedItemRules::deleteOffered(item.integrity) && !moveBackRunning) {
        m_delete = badgeButton(u"trash.fill"_s, u"Delete"_s, InspectorPalette::red(), 0.12, this);
        m_delete->setToolTip(u"Permanently remove this broken relocation — NVMe data (if any) and the dangling source "
                             "symlink (if any). The manifest is dropped from disk."_s);
        connect(m_delete, &QPushButton::clicked, this, [this, act = actions.remove] {
            if (act)
                act(m_item);
        });
        row->addWidget(m_delete, 0, Qt::AlignTop);
    }
    m_reveal = new QPushButton(SymbolImage::icon(u"folder"_s, InspectorPalette::accent(this)), QString(), this);
    m_reveal->setFlat(true);
    m_reveal->setIconSize(QSize(14, 14));
    m_reveal->setToolTip(u"Reveal the NVMe copy in Finder"_s);
    m_reveal->setAccessibleName(u"Reveal"_s);
    // The destination path is captured by value because the manifest reference does not outlive
    // the constructor.
    connect(m_reveal, &QPushButton::clicked, this, [dest = m.finalDst, act = actions.reveal] {
        if (act)
            act(dest);
    });
    row->addWidget(m_reveal, 0, Qt::AlignTop);
}

void RelocatedRowView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Refreshing before the first tick replaces an age that went stale while the row was hidden.
    refreshMoved();
    if (m_moved)
        m_clock->start();
}

void RelocatedRowView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Stopping a timer that was never started does nothing, so rows without a Moved line need no
    // check.
    m_clock->stop();
}

void RelocatedRowView::refreshMoved()
{
    if (!m_moved || !m_item.manifest.completedAt)
        return;
    // Reads the real clock, unlike the constructor, which used the time passed in for the whole
    // list.
    const QString line = movedLine(*m_item.manifest.completedAt, QDateTime::currentDateTimeUtc());
    // The wording often stays the same from one second to the next, and the label is left alone
    // then.
    if (m_moved->text() != line)
        m_moved->setText(line);
}

const RelocatedItem &RelocatedRowView::item() const
{
    return m_item;
}

QString RelocatedRowView::sizeText() const
{
    return m_size->text();
}

QString RelocatedRowView::titleText() const
{
    // The cast holds because the constructor always creates this label as a MiddleElidedPath. That
    // class has no Q_OBJECT macro, so qobject_cast is not available for it.
    return static_cast<MiddleElidedPath *>(m_title)->full();
}

QString RelocatedRowView::pathText() const
{
    return static_cast<MiddleElidedPath *>(m_path)->full();
}

QString RelocatedRowView::movedText() const
{
    return m_moved ? m_moved->text() : QString();
}

QString RelocatedRowView::warningText() const
{
    return m_warning ? m_warning->text() : QString();
}

QPushButton *RelocatedRowView::moveBackButton() const
{
    return m_moveBack;
}

QLabel *RelocatedRowView::inertBadge() const
{
    return m_inert;
}

QPushButton *RelocatedRowView::deleteButton() const
{
    // Null unless the item's integrity allows deletion and no move back was running at
    // construction.
    return m_delete;
}

QPushButton *RelocatedRowView::revealButton() const
{
    return m_reveal;
}

RowSyncIconButton *RelocatedRowView::syncIcon() const
{
    return m_syncIcon;
}

ActivityIndicator *RelocatedRowView::busyIndicator() const
{
    // Non-null only for a row built with its move back running; moveBackButton() and inertBadge()
    // are then both null.
    return m_busy;
}
