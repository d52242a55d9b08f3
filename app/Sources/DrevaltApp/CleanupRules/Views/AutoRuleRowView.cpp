/*
 * Builds the widget for one generated rule and paints a faint rounded backdrop behind it. The
 * constructor does all the work: it turns the rule into labels, badges and the buttons of its
 * section, and keeps only the id and the kind, so showing a changed rule takes a new row. A click
 * emits a signal carrying the id and alters nothing in the row itself.
 */
#include "CleanupRules/Views/AutoRuleRowView.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "CleanupRules/Views/PlainLabel.h"
#include "CleanupRules/Views/RuleBadge.h"
#include "Inspector/Views/InspectorPalette.h"
#include "Platform/Formatters.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr qreal kCornerRadius = 8;
constexpr qreal kBackdropOpacity = 0.04;

struct StatusLook {
    QString text;
    QColor colour;
};

// Auto leaves the switch and shares the final return, so each path yields a look. The widget
// serves only to look up the secondary colour.
StatusLook statusLook(GeneratedRuleStatus status, const QWidget *widget)
{
    switch (status) {
    case GeneratedRuleStatus::Proposed:
        return { u"Suggested"_s, InspectorPalette::orange() };
    case GeneratedRuleStatus::Approved:
        return { u"Approved"_s, InspectorPalette::blue() };
    case GeneratedRuleStatus::Dismissed:
        return { u"Dismissed"_s, InspectorPalette::secondary(widget) };
    case GeneratedRuleStatus::Auto:
        break;
    }
    return { u"Auto"_s, InspectorPalette::green() };
}

QPushButton *smallButton(const QString &title, const QString &name, bool borderless, QWidget *parent)
{
    auto *button = new QPushButton(title, parent);
    button->setObjectName(name);
    button->setFont(InspectorPalette::font(parent, -2));
    button->setFlat(borderless);
    return button;
}

} // namespace

AutoRuleRowView::AutoRuleRowView(const GeneratedRule &rule, Kind kind, QWidget *parent)
    : QWidget(parent)
    , m_id(rule.id)
    , m_kind(kind)
{
    setObjectName(rule.id);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(12);

    auto *column = new QVBoxLayout;
    column->setSpacing(3);
    auto *line = new QHBoxLayout;
    line->setSpacing(8);
    QLabel *name =
        PlainLabel::make(displayName(rule.spec.source), InspectorPalette::font(this, 0, QFont::DemiBold), this);
    // Starts from the label's own font so that the demi-bold weight survives, then fixes the size
    // at 13 points.
    QFont nameFont = name->font();
    nameFont.setPointSizeF(13);
    name->setFont(nameFont);
    name->setObjectName(u"name"_s);
    line->addWidget(name);
    // Only "delete_old" counts as deleting; whatever else the action holds is shown as Move.
    const bool deletes = rule.spec.action == u"delete_old"_s;
    auto *action = new RuleBadge(deletes ? u"Delete"_s : u"Move"_s,
        deletes ? InspectorPalette::red() : InspectorPalette::blue(),
        RuleBadge::Style::Outlined,
        this);
    action->setObjectName(u"actionBadge"_s);
    line->addWidget(action);
    const StatusLook look = statusLook(rule.status, this);
    auto *status = new RuleBadge(look.text, look.colour, RuleBadge::Style::Filled, this);
    status->setObjectName(u"statusBadge"_s);
    line->addWidget(status);
    QLabel *size = PlainLabel::make(
        Formatters::sharedByteCountFormatter().string(rule.bytes), InspectorPalette::font(this, -2), this);
    size->setObjectName(u"size"_s);
    PlainLabel::setSecondary(size);
    line->addWidget(size);
    line->addStretch(1);
    column->addLayout(line);
    QLabel *reason = PlainLabel::make(rule.reason, InspectorPalette::font(this, -2), this);
    reason->setObjectName(u"reason"_s);
    // A long reason grows downwards instead of forcing the row wider.
    reason->setWordWrap(true);
    PlainLabel::setSecondary(reason);
    column->addWidget(reason);
    // The stretch of 1 gives spare width to the text, so the buttons keep their natural width at
    // the right edge.
    row->addLayout(column, 1);
    row->addSpacing(8);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(6);
    // The click handlers capture this copy, because the rule is a reference that need not outlive
    // the constructor.
    const QString id = rule.id;
    switch (kind) {
    case Kind::Suggested: {
        QPushButton *approve = smallButton(u"Approve"_s, u"approve"_s, false, this);
        connect(approve, &QPushButton::clicked, this, [this, id] { emit approveRequested(id); });
        buttons->addWidget(approve);
        QPushButton *dismiss = smallButton(u"Dismiss"_s, u"dismiss"_s, true, this);
        connect(dismiss, &QPushButton::clicked, this, [this, id] { emit dismissRequested(id); });
        buttons->addWidget(dismiss);
        break;
    }
    case Kind::Applied: {
        QPushButton *dismiss = smallButton(u"Dismiss"_s, u"dismiss"_s, true, this);
        dismiss->setToolTip(u"Stop applying this rule"_s);
        connect(dismiss, &QPushButton::clicked, this, [this, id] { emit dismissRequested(id); });
        buttons->addWidget(dismiss);
        break;
    }
    case Kind::Dismissed: {
        QPushButton *restore = smallButton(u"Restore"_s, u"restore"_s, false, this);
        restore->setToolTip(u"Bring this back as a suggestion you can approve"_s);
        connect(restore, &QPushButton::clicked, this, [this, id] { emit restoreRequested(id); });
        buttons->addWidget(restore);
        break;
    }
    }
    row->addLayout(buttons);
    // Has to follow addLayout(), since the row looks the layout up among its items. It keeps the
    // buttons level with the name when the reason wraps over several lines.
    row->setAlignment(buttons, Qt::AlignTop);
}

QString AutoRuleRowView::ruleId() const
{
    return m_id;
}

AutoRuleRowView::Kind AutoRuleRowView::kind() const
{
    return m_kind;
}

// With the home folder /Users/me, "$HOME/Library/Caches/" becomes "/Users/me/Library/Caches/",
// loses its last slash and gives "Caches". A bare "$HOME" gives "me", a source without a slash
// comes back whole, and an empty one stays empty.
QString AutoRuleRowView::displayName(const QString &source)
{
    QString path = source;
    path.replace(u"$HOME"_s, QDir::homePath());
    // As a path's last component: trailing slashes do not count, and the root is itself.
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    // The part after the last slash of "/" is empty, so without this case the root would have no
    // name. "///" ends up here too, cut down to one slash.
    if (path == u"/"_s)
        return path;
    return path.section(u'/', -1);
}

void AutoRuleRowView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Taking the text colour at 4 % opacity makes the backdrop darken a light theme and lighten a
    // dark one. It is looked up at each paint, so a palette change is picked up.
    QColor fill = palette().color(QPalette::WindowText);
    fill.setAlphaF(kBackdropOpacity);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
}
