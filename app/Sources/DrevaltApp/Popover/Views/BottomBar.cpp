#include "Popover/Views/BottomBar.h"

#include <QHBoxLayout>
#include <QKeySequence>

#include "Popover/Views/PopoverButton.h"
#include "Popover/Views/PopoverPalette.h"

using namespace Qt::StringLiterals;

namespace
{

QString withShortcut(const QString &text, QKeyCombination keys)
{
    return u"%1 (%2)"_s.arg(text, QKeySequence(keys).toString(QKeySequence::NativeText));
}

} // namespace

BottomBar::BottomBar(const ContentViewActions &actions, QWidget *parent)
    : QWidget(parent)
    , m_actions(actions)
{
    setObjectName(u"bottomBar"_s);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, 8, 10, 8);
    row->setSpacing(3);
    const auto call = [](const std::function<void()> &f) {
        return [f] {
            if (f)
                f();
        };
    };
    row->addWidget(add(u"doc.text"_s, u"Log"_s, withShortcut(u"Open log window"_s, Qt::CTRL | Qt::Key_L),
        call(m_actions.openLog)));
    row->addWidget(add(u"slider.horizontal.3"_s, u"Rules"_s, u"Open rules window"_s, call(m_actions.openRulesAndConfig)));
    row->addWidget(add(u"info.circle"_s, u"Inspect"_s, withShortcut(u"Inspect NVMe"_s, Qt::CTRL | Qt::Key_I),
        call(m_actions.openDriveInspector)));
    row->addWidget(add(u"questionmark.circle"_s, u"Help"_s, withShortcut(u"Help"_s, Qt::CTRL | Qt::Key_Question),
        call(m_actions.openHelp)));
    row->addStretch();
    m_more = add(u"ellipsis.circle"_s, u"More"_s, u"More actions"_s, [this] { emit moreRequested(); });
    m_more->setForeground(PopoverPalette::colour(PopoverColour::Accent, palette()));
    row->addWidget(m_more);
    row->addSpacing(16);
    PopoverButton *quit = add(u"power"_s, QString(), withShortcut(u"Quit Velmora"_s, Qt::CTRL | Qt::Key_Q),
        call(m_actions.quit));
    quit->setAccessibleName(u"Quit Velmora"_s);
    row->addWidget(quit);
}

PopoverButton *BottomBar::add(
    const QString &symbol, const QString &title, const QString &tooltip, std::function<void()> action)
{
    auto *b = new PopoverButton(PopoverButton::Kind::Label, symbol, title, this);
    b->setToolTip(tooltip);
    connect(b, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
    m_buttons << b;
    return b;
}

PopoverButton *BottomBar::button(const QString &accessibleName) const
{
    for (PopoverButton *b : m_buttons) {
        if (b->accessibleName() == accessibleName)
            return b;
    }
    return nullptr;
}

PopoverButton *BottomBar::moreButton() const
{
    return m_more;
}
