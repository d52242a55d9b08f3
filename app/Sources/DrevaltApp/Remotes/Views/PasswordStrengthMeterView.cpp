/*
 * Shows how strong a password is as a row of coloured segments with an icon, a label and a hint.
 * The constructor builds the child widgets once; redraw() then scores the stored password and
 * restyles them. setPassword() calls redraw() only when the text differs, so level() matches the
 * stored password after each call.
 */
#include "Remotes/Views/PasswordStrengthMeterView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "Inspector/Views/InspectorPalette.h"
#include "Platform/Views/SymbolImage.h"
#include "Remotes/PasswordStrengthMeter.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr int kSegments = 4;
constexpr int kSegmentHeight = 5;
constexpr int kIconSide = 12;

} // namespace

PasswordStrengthMeterView::PasswordStrengthMeterView(const QString &password, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"PasswordStrengthMeter"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto *bar = new QHBoxLayout;
    bar->setSpacing(4);
    for (int i = 0; i < kSegments; ++i) {
        auto *segment = new QWidget(this);
        segment->setObjectName(u"segment%1"_s.arg(i));
        segment->setFixedHeight(kSegmentHeight);
        segment->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        bar->addWidget(segment, 1);
        m_segments.append(segment);
    }
    column->addLayout(bar);
    auto *caption = new QHBoxLayout;
    caption->setSpacing(6);
    m_icon = new QLabel(this);
    m_icon->setObjectName(u"strengthIcon"_s);
    caption->addWidget(m_icon, 0, Qt::AlignVCenter);
    m_label = new QLabel(this);
    m_label->setObjectName(u"strengthLabel"_s);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setFont(InspectorPalette::font(this, -2, QFont::Medium));
    caption->addWidget(m_label, 0, Qt::AlignVCenter);
    m_hint = new QLabel(this);
    m_hint->setObjectName(u"strengthHint"_s);
    m_hint->setTextFormat(Qt::PlainText);
    m_hint->setWordWrap(true);
    m_hint->setFont(InspectorPalette::font(this, -3));
    caption->addWidget(m_hint, 0, Qt::AlignVCenter);
    caption->addStretch(1);
    column->addLayout(caption);
    // Stored directly, not through setPassword(): the default empty password would equal the
    // initial m_password, and that call would return before the first draw. redraw() must come
    // last, since it uses the segments and all three labels.
    m_password = password;
    redraw();
}

PasswordStrengthMeterView::~PasswordStrengthMeterView() = default;

// Levels 0 and 1 share red. Anything outside 0 to 3 falls to green, so a level 4 needs no case of
// its own.
QColor PasswordStrengthMeterView::colour(int level)
{
    switch (level) {
    case 0:
    case 1:
        return InspectorPalette::red();
    case 2:
        return InspectorPalette::orange();
    case 3:
        return QColor(0xff, 0xcc, 0x00);
    default:
        return InspectorPalette::green();
    }
}

void PasswordStrengthMeterView::setPassword(const QString &password)
{
    if (password == m_password)
        return;
    m_password = password;
    redraw();
}

void PasswordStrengthMeterView::redraw()
{
    m_level = PasswordStrengthMeter::score(m_password);
    const QColor tint = colour(m_level);
    const QColor empty = InspectorPalette::faded(InspectorPalette::secondary(this), 0.18);
    for (int i = 0; i < kSegments; ++i) {
        // Level n lights segments 0 to n, so one is lit even at level 0. Level 2 tints segments 0,
        // 1 and 2 orange and leaves 3 faded; level 3 or more fills all four.
        m_segments[i]->setStyleSheet(
            u"background: %1; border-radius: 2px;"_s.arg(InspectorPalette::css(i <= m_level ? tint : empty)));
    }
    m_icon->setPixmap(SymbolImage::pixmap(
        PasswordStrengthMeter::symbolName(m_level), QSize(kIconSide, kIconSide), tint, devicePixelRatioF()));
    m_label->setText(PasswordStrengthMeter::label(m_level));
    m_label->setStyleSheet(u"color: %1;"_s.arg(InspectorPalette::css(tint)));
    const std::optional<QString> hint = PasswordStrengthMeter::hint(m_level);
    // An empty field gets no hint, whatever its level. Hiding the label as well as clearing it
    // lets the layout drop its place.
    const bool showHint = hint && !m_password.isEmpty();
    m_hint->setText(showHint ? *hint : QString());
    m_hint->setVisible(showHint);
    m_hint->setStyleSheet(u"color: %1;"_s.arg(InspectorPalette::css(InspectorPalette::secondary(this))));
}
