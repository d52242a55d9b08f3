/*
 * Draws one restore point from a remembered copy of its point, expansion and config. update()
 * compares those with the current values: a difference rebuilds the whole content through draw(),
 * while equality refreshes just the enabled states and the settings section. Clicks go to the
 * shared state and change nothing in the row itself; the row follows at the next update().
 * Separately, a one-second clock runs while the row is shown and rewrites the age label in place.
 */
#include "RestorePoints/Views/RestorePointRow.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "Inspector/Views/InspectorPalette.h"
#include "Platform/Views/SymbolImage.h"
#include "RestorePoints/TimeMachineWindowState.h"
#include "RestorePoints/Views/ConfigSnapshotSection.h"
#include "RestorePoints/Views/RestorePointItemList.h"
#include "RestorePoints/Views/RestorePointsStyle.h"

using namespace Qt::StringLiterals;
using RestorePointsStyle::TextStyle;

namespace
{

// Where the point's age stands in its meta line.
constexpr qsizetype kAgePart = 2;

} // namespace

RestorePointRow::RestorePointRow(TimeMachineWindowState &state, const RestorePoint &point, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
    , m_point(point)
    , m_clock(new QTimer(this))
{
    // The clock is only set up here; showEvent() starts it.
    m_clock->setInterval(1000);
    connect(m_clock, &QTimer::timeout, this, &RestorePointRow::refreshAge);
    setObjectName(u"row."_s + point.id.toString(QUuid::WithoutBraces));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The divider is the layout's one lasting entry. draw() puts the content in above it.
    layout->addWidget(RestorePointsStyle::divider(this));
    // Both values must be read before draw(), which works from the members and not from the state.
    m_expanded = m_state.expandedPointIDs().contains(point.id);
    m_config = m_state.configFor(point.id);
    draw();
}

const RestorePoint &RestorePointRow::point() const
{
    return m_point;
}

// Is 1 after construction, since the constructor draws once, and grows by one for each update()
// that finds a difference.
int RestorePointRow::drawCount() const
{
    return m_draws;
}

void RestorePointRow::update(const RestorePoint &point)
{
    const bool expanded = m_state.expandedPointIDs().contains(point.id);
    std::optional<RestorePointConfig> config = m_state.configFor(point.id);
    // Whether rolling back or deleting is allowed can change while the point stays the same, so
    // the controls are refreshed even here. Keeping the widgets also keeps the item list's
    // selection and scroll position.
    if (point == m_point && expanded == m_expanded && config == m_config) {
        refreshControls();
        return;
    }
    m_point = point;
    m_expanded = expanded;
    m_config = std::move(config);
    draw();
}

// Rebuilds the content from m_point, m_expanded and m_config, so these must be current before the
// call.
void RestorePointRow::draw()
{
    ++m_draws;
    if (m_content) {
        // A click on the old content may still be on its way out: delete it afterwards.
        m_content->hide();
        layout()->removeWidget(m_content);
        m_content->deleteLater();
    }
    m_content = new QWidget(this);
    // These pointed into the old content. They stay null when the row is collapsed, and m_section
    // also when there is no config; refreshControls() depends on that.
    m_rollBack = nullptr;
    m_delete = nullptr;
    m_section = nullptr;
    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(16, 10, 16, 10);
    column->setSpacing(6);
    const QColor secondary = RestorePointsStyle::secondary(this);

    auto *first = new QHBoxLayout;
    first->setSpacing(10);
    auto *chevron = new QToolButton(m_content);
    chevron->setObjectName(u"expand"_s);
    const QString chevronName = m_expanded ? u"chevron.down"_s : u"chevron.right"_s;
    chevron->setProperty("symbol", chevronName);
    chevron->setIcon(SymbolImage::icon(chevronName, secondary));
    chevron->setIconSize(QSize(10, 10));
    chevron->setAutoRaise(true);
    chevron->setFixedWidth(14);
    chevron->setStyleSheet(u"QToolButton { border: none; padding: 0; }"_s);
    // Changes the state only. The chevron turns when update() later sees the new expansion and
    // draws again.
    connect(chevron, &QToolButton::clicked, this, [this] { m_state.toggleExpanded(m_point.id); });
    first->addWidget(chevron);

    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    QLabel *title = RestorePointsStyle::label(
        TimeMachineWindowState::title(m_point), TextStyle::Body, RestorePointsStyle::primary(this), m_content, true);
    title->setObjectName(u"title"_s);
    // A summary wraps at its blanks and never widens the row past the window.
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    title->setMinimumWidth(120);
    titles->addWidget(title);
    auto *meta = new QWidget(m_content);
    meta->setObjectName(u"meta"_s);
    auto *metaRow = new QHBoxLayout(meta);
    metaRow->setContentsMargins(0, 0, 0, 0);
    metaRow->setSpacing(6);
    const QStringList parts = TimeMachineWindowState::metaLine(m_point, QDateTime::currentDateTimeUtc());
    // The texts are kept next to the labels, so refreshAge() can compare and replace the age
    // without asking for the whole line again.
    meta->setProperty("parts", parts);
    m_meta = meta;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        QLabel *part = RestorePointsStyle::label(parts.at(i), TextStyle::Caption2, secondary, meta);
        // Index 2, the third part, is the label that refreshAge() rewrites. If metaLine() changes
        // its order, kAgePart has to change with it.
        if (i == kAgePart)
            m_age = part;
        metaRow->addWidget(part);
    }
    metaRow->addStretch();
    titles->addWidget(meta);
    first->addLayout(titles, 1);

    const TimeMachineWindowState::Badge badge = TimeMachineWindowState::statusBadge(m_point);
    const QColor tint = RestorePointsStyle::badgeColour(badge.colour, this);
    QLabel *badgeLabel =
        RestorePointsStyle::label(badge.text, TextStyle::Caption2, tint, m_content, false, QFont::Bold);
    badgeLabel->setObjectName(u"badge"_s);
    badgeLabel->setProperty("colour", tint);
    // Measured before the style sheet is set, because its padding would then be part of the hint.
    // The 6 stands for 3 pixels of padding above and below: a hint of 14 gives a height of 20 and
    // a radius of 10, which rounds the ends fully.
    const int height = badgeLabel->sizeHint().height() + 6;
    badgeLabel->setStyleSheet(u"QLabel { color: "_s + InspectorPalette::css(tint) + u"; background: "_s
        + InspectorPalette::css(InspectorPalette::faded(tint, 0.15)) + u"; border-radius: "_s
        + QString::number(height / 2) + u"px; padding: 3px 8px; }"_s);
    first->addWidget(badgeLabel, 0, Qt::AlignVCenter);
    column->addLayout(first);

    // The details are built for an expanded row only, so a collapsed one never creates its item
    // list.
    if (m_expanded) {
        auto *detail = new QWidget(m_content);
        detail->setObjectName(u"detail"_s);
        auto *details = new QVBoxLayout(detail);
        details->setContentsMargins(24, 2, 0, 0);
        details->setSpacing(4);
        details->addWidget(new RestorePointItemList(m_point.items, detail));
        if (m_config) {
            details->addSpacing(4);
            m_section = new ConfigSnapshotSection(m_state, *m_config, m_point, detail);
            details->addWidget(m_section);
        }
        auto *actions = new QHBoxLayout;
        actions->setContentsMargins(0, 4, 0, 0);
        actions->setSpacing(12);
        // Creates a button in the caption font and appends it to the actions, so the calls below
        // set the order from left to right.
        const auto button = [&](const QString &name, const QString &text) {
            auto *pushed = new QPushButton(text, detail);
            pushed->setObjectName(name);
            pushed->setFont(RestorePointsStyle::font(this, TextStyle::Caption));
            actions->addWidget(pushed);
            return pushed;
        };
        m_rollBack = button(u"rollBackToHere"_s, u"Roll back to here"_s);
        connect(m_rollBack, &QPushButton::clicked, this, [this] { m_state.armRollback(m_point); });
        QPushButton *reveal = button(u"revealInFinder"_s, u"Reveal in Finder"_s);
        connect(reveal, &QPushButton::clicked, this, [this] { m_state.revealInFinder(); });
        m_delete = button(u"delete"_s, u"Delete"_s);
        RestorePointsStyle::markDestructive(m_delete);
        connect(m_delete, &QPushButton::clicked, this, [this] { m_state.deletePoint(m_point); });
        actions->addStretch();
        details->addLayout(actions);
        column->addWidget(detail);
    }
    // Index 0 keeps the content above the divider. The cast holds because the constructor installs
    // a QVBoxLayout.
    static_cast<QVBoxLayout *>(layout())->insertWidget(0, m_content);
    // A child made under a parent that is already visible stays hidden until it is shown
    // explicitly.
    m_content->show();
    // The new buttons start out enabled, so their real state has to be applied at once.
    refreshControls();
}

// Safe to call in any expansion: controls that weren't built are null and skipped.
void RestorePointRow::refreshControls()
{
    if (m_rollBack)
        m_rollBack->setEnabled(m_state.canRollBackTo(m_point));
    if (m_delete)
        m_delete->setEnabled(m_state.canDelete());
    if (m_section)
        m_section->refresh();
}

// The clock stands still while the row is hidden, so the age is brought up to date at once instead
// of a second after showing.
void RestorePointRow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    refreshAge();
    m_clock->start();
}

// Hidden rows cost no timer ticks.
void RestorePointRow::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_clock->stop();
}

void RestorePointRow::refreshAge()
{
    if (!m_age || !m_meta)
        return;
    QStringList parts = m_meta->property("parts").toStringList();
    const QString age = m_point.relativeAge(QDateTime::currentDateTimeUtc());
    // Most ticks end here when the text is the same, which avoids needless label updates. A line
    // with two parts or fewer has no age to replace.
    if (parts.size() <= kAgePart || parts.at(kAgePart) == age)
        return;
    parts[kAgePart] = age;
    // The stored parts must change together with the label, or the next tick would compare against
    // the old age.
    m_meta->setProperty("parts", parts);
    m_age->setText(age);
}
