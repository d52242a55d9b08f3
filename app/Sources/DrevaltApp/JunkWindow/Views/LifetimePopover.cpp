/*
 * Builds the whole popover once, in its constructor, from the item it is given: a pin pill, a
 * divider and a row of pills for each lifetime group. Nothing here follows later changes to the
 * item, so a new state needs a new popover. A click reaches the caller through closures copied
 * into the pill. The pills are also kept in m_pin and m_pills, as plain pointers, so that the
 * accessors need not walk the layouts.
 */
#include "JunkWindow/Views/LifetimePopover.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "JunkWindow/JunkCardRules.h"
#include "JunkWindow/Views/JunkCardContent.h"
#include "JunkWindow/Views/PillButton.h"

using namespace Qt::StringLiterals;

LifetimePopover::LifetimePopover(const JunkItem &item, std::function<void(JunkTTL)> onPick,
    std::function<void()> onPin, std::function<void()> onUnpin, std::function<void()> onDismiss, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"lifetimePopover"_s);
    setFixedWidth(kWidth);
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(14, 14, 14, 14);
    stack->setSpacing(11);
    const QColor secondary = palette().color(QPalette::PlaceholderText);

    const JunkCardRules::PinPill pin = JunkCardRules::pinPill(item.pinned);
    const bool pinned = item.pinned;
    // The pinned state is copied when the pill is built, so the click undoes or sets the pin as it
    // stood then. An empty closure is skipped, and the dismissal still runs.
    m_pin = new PillButton(pin.title, pin.symbol, pinned, true, [pinned, onPin, onUnpin, onDismiss] {
        if (pinned && onUnpin)
            onUnpin();
        else if (!pinned && onPin)
            onPin();
        if (onDismiss)
            onDismiss();
    });
    m_pin->setObjectName(u"pinPill"_s);
    stack->addWidget(m_pin);
    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    stack->addWidget(divider);
    stack->addWidget(JunkCardContent::textLabel(
        u"Auto-clear after"_s, JunkCardContent::font(JunkCardContent::TextStyle::Caption, true), secondary, this));

    const JunkTTL selected = JunkCardRules::selectedLifetime(item.ttlSeconds);
    for (const JunkTTL::Group group : JunkTTL::allGroups()) {
        // The row and its pills start without a parent. Adding the row to the stack below hands
        // the pills to this widget, which then deletes them with itself.
        auto *row = new QHBoxLayout;
        row->setSpacing(6);
        QLabel *title = JunkCardContent::textLabel(JunkTTL::groupRawValue(group),
            JunkCardContent::font(JunkCardContent::TextStyle::Caption2), secondary, this);
        title->setFixedWidth(52);
        row->addWidget(title);
        for (const JunkTTL ttl : JunkTTL::cases(group)) {
            auto *pill = new PillButton(ttl.amountLabel(), QString(), ttl == selected, false, [ttl, onPick, onDismiss] {
                if (onPick)
                    onPick(ttl);
                if (onDismiss)
                    onDismiss();
            });
            pill->setObjectName(u"pill:"_s + ttl.rawValue());
            row->addWidget(pill);
            m_pills.append({ ttl, pill });
        }
        row->addStretch(1);
        stack->addLayout(row);
    }
}

PillButton *LifetimePopover::pinPill() const
{
    return m_pin;
}

PillButton *LifetimePopover::lifetimePill(JunkTTL ttl) const
{
    // Compares the presets in turn; one that no group offers gives null, so callers must check.
    for (const auto &[preset, pill] : m_pills) {
        if (preset == ttl)
            return pill;
    }
    return nullptr;
}

QList<PillButton *> LifetimePopover::lifetimePills() const
{
    QList<PillButton *> out;
    for (const auto &entry : m_pills)
        out.append(entry.second);
    return out;
}
