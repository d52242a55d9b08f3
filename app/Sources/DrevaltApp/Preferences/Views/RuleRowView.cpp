/*
 * Lays out one cleanup rule as three columns: badge, description and age. Everything is decided in
 * the constructor from the row, the floor and the delete switch, and the widget has no way to
 * refresh itself afterwards, so a changed rule needs a new view. Edits do not touch the rule
 * either: they leave as signals carrying the row's id, and RulesPane turns them into writes.
 */
#include "Preferences/Views/RuleRowView.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "Preferences/RuleTexts.h"
#include "Preferences/Views/NumberField.h"
#include "Foundation/Views/SetupStyle.h"

using namespace Qt::StringLiterals;
using RuleTexts::RuleTint;
using SetupStyle::TextStyle;

namespace
{

// Ages beyond this many days are refused by the field.
constexpr qint64 kLongestRuleAge = 36500;

// Shortens a path in the middle, so its start and its file name both stay readable; the tooltip
// keeps the full text. The cut is made once at 320 pixels and is not repeated when the label is
// resized.
QLabel *middleElidedRuleLabel(const QString &text, TextStyle style, bool secondary, QWidget *parent)
{
    QLabel *label =
        secondary ? SetupStyle::secondaryLabel(text, style, parent) : SetupStyle::label(text, style, parent);
    label->setToolTip(text);
    label->setMinimumWidth(40);
    // Ignored makes the layout disregard the text's own width, so a long path cannot push the age
    // column out; the 40 pixel minimum still holds.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // Measured with the label's own font, so the style has to be applied before this point.
    const QFontMetrics metrics(label->font());
    label->setText(metrics.elidedText(text, Qt::ElideMiddle, 320));
    return label;
}

QColor tintedRuleColour(QColor colour, double opacity)
{
    colour.setAlphaF(float(opacity));
    return colour;
}

} // namespace

// Secondary leaves the switch and shares the final return, so a row without a colour of its own
// gets the secondary text colour.
QColor RuleRowView::tintColour(const RuleRow &row)
{
    switch (RuleTexts::ruleActionColor(row)) {
    case RuleTint::Blue:
        return QColor(0, 122, 255);
    case RuleTint::Red:
        return QColor(255, 59, 48);
    case RuleTint::Purple:
        return QColor(175, 82, 222);
    case RuleTint::Secondary:
        break;
    }
    return SetupStyle::secondaryText();
}

RuleRowView::RuleRowView(const RuleRow &row, const QString &home, qint64 floor, bool deletesDisabled, QWidget *parent)
    : QWidget(parent)
    , m_id(row.id)
    , m_tint(tintColour(row))
{
    setObjectName(u"ruleRow"_s);
    auto *line = new QHBoxLayout(this);
    line->setContentsMargins(8, 6, 8, 6);
    line->setSpacing(8);

    m_badge = SetupStyle::label(row.actionLabel(), TextStyle::Caption2, QFont::DemiBold, this);
    m_badge->setObjectName(u"ruleBadge"_s);
    m_badge->setContentsMargins(6, 2, 6, 2);
    // HexArgb keeps the alpha that a plain colour name would drop. The red tint at 0.18 becomes
    // #2eff3b30, a faint fill behind the opaque red text.
    m_badge->setStyleSheet(u"QLabel { color: %1; background: %2; border-radius: 4px; }"_s.arg(
        m_tint.name(QColor::HexArgb), tintedRuleColour(m_tint, 0.18).name(QColor::HexArgb)));
    // The fixed width makes the description start at the same place in every row, while the
    // stretch keeps the coloured badge as narrow as its text.
    auto *badgeFrame = new QWidget(this);
    badgeFrame->setFixedWidth(100);
    auto *badgeLine = new QHBoxLayout(badgeFrame);
    badgeLine->setContentsMargins(0, 0, 0, 0);
    badgeLine->addWidget(m_badge);
    badgeLine->addStretch(1);
    line->addWidget(badgeFrame, 0, Qt::AlignTop);

    auto *description = new QVBoxLayout;
    description->setSpacing(1);
    // This action is described by fixed text instead of row.source, and detail() stays empty for
    // it.
    if (row.action == u"app_cache_clean"_s) {
        m_title = u"All configured apps"_s;
        description->addWidget(SetupStyle::label(m_title, TextStyle::Callout, this));
        description->addWidget(
            SetupStyle::secondaryLabel(u"Surgical cache subfolders only"_s, TextStyle::Caption2, this));
    } else {
        m_title = RuleTexts::shortRulePath(row.source, home);
        description->addWidget(middleElidedRuleLabel(m_title, TextStyle::Callout, false, this));
        description->addWidget(middleElidedRuleLabel(row.source, TextStyle::Caption2, true, this));
        // The third line exists only when a threshold text is returned; otherwise m_detail stays
        // empty.
        if (const std::optional<QString> detail = RuleTexts::largeFileThresholdText(row)) {
            m_detail = *detail;
            QLabel *caption = SetupStyle::label(m_detail, TextStyle::Caption2, this);
            QPalette palette = caption->palette();
            palette.setColor(QPalette::WindowText, SetupStyle::accent());
            caption->setPalette(palette);
            description->addWidget(caption);
        }
    }
    line->addLayout(description, 1);

    auto *ageColumn = new QVBoxLayout;
    ageColumn->setSpacing(2);
    ageColumn->setAlignment(Qt::AlignRight | Qt::AlignTop);
    auto *ageLine = new QHBoxLayout;
    ageLine->setSpacing(4);
    ageLine->addWidget(SetupStyle::secondaryLabel(u">"_s, TextStyle::Caption, this));
    m_age = new NumberField(50, QString(), this);
    m_age->setObjectName(u"ruleAge"_s);
    m_age->setBounds(0, kLongestRuleAge);
    m_age->setValue(row.ageDays);
    // Connected after setValue, so filling in the stored age cannot be reported as a user's edit.
    // The number is passed on unraised, even when it is below the floor.
    connect(m_age, &NumberField::committed, this, [this](qint64 days) { emit ageCommitted(m_id, days); });
    ageLine->addWidget(m_age);
    ageLine->addWidget(SetupStyle::secondaryLabel(u"d"_s, TextStyle::Caption, this));
    ageColumn->addLayout(ageLine);
    // The comparison is strict: with a floor of 7, an age of 3 shows "Will run as 7d (floor)",
    // while an age of 7 shows nothing. Without the warning, m_warning and m_raise stay null, which
    // warning() and raiseButton() rely on.
    if (row.ageDays < floor) {
        const QString days = QString::number(floor);
        auto *warning = new QWidget(this);
        warning->setToolTip(u"The daemon's hard floor (%1 days) overrides this lower per-rule value. Either raise this "
                            "row to the floor (click 'Raise to %1d') or lower the floor itself in Global overrides "
                            "below."_s.arg(days));
        auto *warningColumn = new QVBoxLayout(warning);
        warningColumn->setContentsMargins(0, 0, 0, 0);
        warningColumn->setSpacing(1);
        auto *warningLine = new QHBoxLayout;
        warningLine->setSpacing(3);
        warningLine->addWidget(
            SetupStyle::symbol(u"exclamationmark.triangle.fill"_s, 9, SetupStyle::orange(), warning));
        m_warning = SetupStyle::label(u"Will run as %1d (floor)"_s.arg(days), TextStyle::Caption2, warning);
        m_warning->setObjectName(u"ruleFloorWarning"_s);
        QPalette palette = m_warning->palette();
        palette.setColor(QPalette::WindowText, SetupStyle::orange());
        m_warning->setPalette(palette);
        warningLine->addWidget(m_warning);
        warningColumn->addLayout(warningLine);
        m_raise = new QPushButton(u"Raise to %1d"_s.arg(days), warning);
        m_raise->setObjectName(u"raiseRow"_s);
        m_raise->setFlat(true);
        m_raise->setCursor(Qt::PointingHandCursor);
        m_raise->setFont(SetupStyle::font(TextStyle::Caption2, QFont::Medium));
        m_raise->setStyleSheet(u"QPushButton { border: none; color: palette(link); padding: 0; }"_s);
        m_raise->setToolTip(u"Update this row's stored age to match the floor (%1 days). The warning will disappear "
                            "and the rule will run as written."_s.arg(days));
        // Only asks for the change; the receiver picks the new age, and this view keeps its
        // warning until it is replaced.
        connect(m_raise, &QPushButton::clicked, this, [this] { emit raiseRequested(m_id); });
        warningColumn->addWidget(m_raise, 0, Qt::AlignRight);
        ageColumn->addWidget(warning, 0, Qt::AlignRight);
    }
    line->addLayout(ageColumn);

    // Only delete_old rows are affected by the switch. Disabling the row also disables its
    // children, so neither the age field nor the raise button can be used. The fade is kept in
    // m_opacity for opacity(), and the widget takes ownership of the effect.
    if (row.action == u"delete_old"_s && deletesDisabled) {
        setEnabled(false);
        m_opacity = 0.4;
        auto *fade = new QGraphicsOpacityEffect(this);
        fade->setOpacity(m_opacity);
        setGraphicsEffect(fade);
    }
}

QUuid RuleRowView::rowId() const
{
    return m_id;
}

QString RuleRowView::badgeText() const
{
    return m_badge->text();
}

QColor RuleRowView::badgeColour() const
{
    return m_tint;
}

QString RuleRowView::title() const
{
    return m_title;
}

QString RuleRowView::detail() const
{
    return m_detail;
}

NumberField *RuleRowView::ageField() const
{
    return m_age;
}

QString RuleRowView::warning() const
{
    return m_warning ? m_warning->text() : QString();
}

QPushButton *RuleRowView::raiseButton() const
{
    return m_raise;
}

double RuleRowView::opacity() const
{
    return m_opacity;
}
