/*
 * Implements the popup that opens above the More button: a column of action rows, section titles,
 * dividers and three submenu buttons. MoreMenu::column() decides what the column holds; render()
 * turns its pieces into widgets, reusing the row buttons cached in m_rows, and refreshes the menus
 * and the message line. A click ends in one of the caller's hooks, and hiding the panel calls
 * `closed`. Geometry is worked out from the bottom edge: openAbove() places the panel first, and a
 * render() while it is visible refits it so that this edge stays put.
 */
#include "Popover/Views/MorePanel.h"

#include <algorithm>

#include <QAction>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>

#include "Platform/Views/SymbolImage.h"
#include "Popover/Views/PopoverButton.h"
#include "Popover/Views/PopoverPalette.h"

using namespace Qt::StringLiterals;
using MoreMenu::Action;
using MoreMenu::Piece;

namespace
{

QWidget *morePanelDivider(QWidget *parent)
{
    // The holder carries the margins around the line, so the divider is a single widget 9 high
    // that render() can add and delete as one.
    auto *holder = new QWidget(parent);
    auto *layout = new QVBoxLayout(holder);
    layout->setContentsMargins(8, 4, 8, 4);
    auto *line = new QWidget(holder);
    line->setFixedHeight(1);
    line->setAttribute(Qt::WA_StyledBackground);
    line->setStyleSheet(u"background: %1;"_s.arg(PopoverPalette::quaternaryLabel(parent->palette()).name(QColor::HexArgb)));
    layout->addWidget(line);
    return holder;
}

QWidget *morePanelSectionTitle(const QString &text, QWidget *parent)
{
    QLabel *label = PopoverPalette::plainLabel(
        text.toUpper(), PopoverPalette::systemFont(10, QFont::DemiBold), PopoverColour::Secondary, parent);
    label->setContentsMargins(12, 6, 12, 2);
    return label;
}

} // namespace

// The order matters: the menus exist before the buttons that open them, and the final render()
// needs the menus, their stored actions and the message line. That first render, with empty
// inputs, fills the column.
MorePanel::MorePanel(Hooks hooks, std::function<void()> closed, QWidget *parent)
    : QWidget(parent)
    , m_hooks(std::move(hooks))
    , m_closed(std::move(closed))
{
    setObjectName(u"morePanel"_s);
    // A popup is a window of its own that closes on a click outside it. So geometry() is in screen
    // coordinates, which the placing code below relies on.
    setWindowFlags(Qt::Popup);
    setFixedWidth(kWidth);
    setAutoFillBackground(true);
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 6, 0, 6);
    m_column->setSpacing(0);

    m_cloudMenu = new QMenu(this);
    m_legalMenu = new QMenu(this);
    m_maintenanceMenu = new QMenu(this);
    m_cloudButton = submenuButton(u"Optimise Cloud Storage Locally"_s, u"icloud.and.arrow.up"_s, m_cloudMenu);
    m_legalButton = submenuButton(u"Legal"_s, u"doc.text.magnifyingglass"_s, m_legalMenu);
    m_maintenanceButton = submenuButton(u"Setup & maintenance"_s, u"wrench.and.screwdriver"_s, m_maintenanceMenu);
    buildLegalMenu();
    buildMaintenanceMenu();

    m_message = PopoverPalette::plainLabel(
        QString(), PopoverPalette::systemFont(11), PopoverColour::Secondary, this);
    m_message->setObjectName(u"maintenanceMessage"_s);
    m_message->setContentsMargins(12, 4, 12, 4);
    m_message->setWordWrap(true);
    m_message->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    m_message->hide();
    render(MoreMenu::Inputs {}, Extras {});
}

QToolButton *MorePanel::submenuButton(const QString &title, const QString &symbol, QMenu *menu)
{
    auto *button = new QToolButton(this);
    // '&' would mark a mnemonic: the title is shown as it is.
    button->setText(QString(title).replace(u'&', u"&&"_s));
    // The unescaped title: "Setup & maintenance" is shown through "&&" but announced with a single
    // '&'.
    button->setAccessibleName(title);
    button->setIcon(SymbolImage::icon(symbol, PopoverPalette::colour(PopoverColour::Primary, palette())));
    button->setIconSize(QSize(12, 12));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setPopupMode(QToolButton::InstantPopup);
    button->setAutoRaise(true);
    button->setMenu(menu);
    // Qt drops a tool button's menu under the button, over the panel's own rows.
    menu->installEventFilter(this);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setStyleSheet(u"QToolButton { border: none; padding: 5px 10px; text-align: left; }"
                          u"QToolButton::menu-indicator { subcontrol-position: right center; }"_s);
    return button;
}

void MorePanel::buildLegalMenu()
{
    const std::vector<MoreMenu::LegalDocument> &documents = MoreMenu::legalDocuments();
    for (size_t i = 0; i < documents.size(); ++i) {
        // Sets the last document apart from those before it: with three documents the line comes
        // after the second.
        if (i + 1 == documents.size())
            m_legalMenu->addSeparator();
        // A copy for the lambda, so the click doesn't depend on the list.
        const MoreMenu::LegalDocument document = documents[i];
        connect(m_legalMenu->addAction(document.title), &QAction::triggered, this, [this, document] {
            if (m_hooks.openLegal)
                m_hooks.openLegal(document);
        });
    }
}

void MorePanel::buildMaintenanceMenu()
{
    const QColor tint = PopoverPalette::colour(PopoverColour::Primary, palette());
    // The hook is passed as a pointer into m_hooks, which lives as long as the panel, and is read
    // at the click. The connections have `this` as context and end with it.
    const auto add = [this, tint](const QString &symbol, const QString &title, const std::function<void()> *hook) {
        QAction *action = m_maintenanceMenu->addAction(SymbolImage::icon(symbol, tint), title);
        connect(action, &QAction::triggered, this, [this, hook] { call(*hook); });
        return action;
    };
    add(u"wand.and.rays"_s, u"Re-run Setup Wizard\u2026"_s, &m_hooks.rerunSetup);
    add(u"arrow.clockwise.circle"_s, u"Reinstall\u2026"_s, &m_hooks.reinstall);
    m_maintenanceMenu->addSeparator();
    // This action and the start-at-login one are kept, because render() changes their title and
    // icon later; the title given here is just the first.
    m_updateAction = add(u"arrow.down.circle"_s, u"Check for updates"_s, &m_hooks.checkForUpdates);
    add(u"checkmark.shield"_s, u"Verify configuration\u2026"_s, &m_hooks.verifyConfiguration);
    m_maintenanceMenu->addSeparator();
    m_loginAction = add(u"xmark.circle"_s, MoreMenu::startAtLoginTitle(false), &m_hooks.toggleStartAtLogin);
    m_maintenanceMenu->addSeparator();
    add(u"arrow.triangle.2.circlepath.circle"_s, u"Restart Velmora\u2026"_s, &m_hooks.restart);
    m_maintenanceMenu->addSeparator();
    add(u"trash"_s, u"Uninstall Velmora\u2026"_s, &m_hooks.uninstall);
}

// Rebuilds the whole menu, as the roots may differ from one render to the next. Refresh is added
// in every case, so the user can look again when none was found.
void MorePanel::renderCloudMenu(const std::vector<CloudRoot> &roots)
{
    // Deletes the menu's own actions and with them their connections, so nothing is triggered
    // twice after a rebuild.
    m_cloudMenu->clear();
    for (const CloudRoot &root : roots) {
        // The label is shown as it is: QAction text has no markup, but '&' marks a mnemonic.
        QString title = root.label;
        title.replace(u'&', u"&&"_s);
        QAction *item = m_cloudMenu->addAction(title);
        item->setData(root.path);
        const QString path = root.path;
        connect(item, &QAction::triggered, this, [this, path] {
            if (m_hooks.optimiseCloudRoot)
                m_hooks.optimiseCloudRoot(path);
        });
    }
    if (roots.empty()) {
        // A menu entry showing a plain caption instead of a normal item. The text is set on the
        // action too, so code that reads the menu finds it, and it is disabled because there is
        // nothing to choose.
        auto *none = new QWidgetAction(m_cloudMenu);
        QLabel *label = PopoverPalette::plainLabel(u"No cloud storage detected"_s,
            PopoverPalette::font(PopoverPalette::TextStyle::Caption), PopoverColour::Secondary, m_cloudMenu);
        label->setContentsMargins(12, 4, 12, 4);
        none->setDefaultWidget(label);
        none->setText(label->text());
        none->setEnabled(false);
        m_cloudMenu->addAction(none);
    }
    m_cloudMenu->addSeparator();
    connect(m_cloudMenu->addAction(u"Refresh"_s), &QAction::triggered, this, [this] { call(m_hooks.refreshCloudRoots); });
}

// Gives the button for an action, made on first use and kept in m_rows from then on. The click is
// connected just at creation, so repeated renders don't add connections; title, state and colour
// are applied on each call. The symbol is taken at creation and not changed afterwards.
PopoverButton *MorePanel::rowWidget(const MoreMenu::MenuRow &spec)
{
    // A reference to the map's slot: a new action gets a null entry here, and the assignment below
    // fills it.
    PopoverButton *&button = m_rows[spec.action];
    if (!button) {
        button = new PopoverButton(PopoverButton::Kind::MenuRow, spec.symbol, spec.title, this);
        button->setSymbolSize(16);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        const Action action = spec.action;
        connect(button, &QAbstractButton::clicked, this, [this, action] {
            if (m_hooks.row)
                m_hooks.row(action);
        });
    }
    button->setText(spec.title);
    button->setAccessibleName(spec.title);
    button->setBusy(spec.busy);
    button->setEnabled(spec.enabled);
    // The first match wins: a disabled row is grey even if it is destructive, and a destructive
    // one is red even if it has a tint.
    const PopoverColour role = !spec.enabled ? PopoverColour::Secondary
        : spec.destructive                   ? PopoverColour::Red
        : spec.tint                          ? *spec.tint
                                             : PopoverColour::Primary;
    button->setForeground(PopoverPalette::colour(role, palette()));
    return button;
}

void MorePanel::render(const MoreMenu::Inputs &inputs, const Extras &extras)
{
    // Grows and shrinks upwards: the bottom edge stays on the More button. Read first, as
    // showing a row lays the panel out at once, growing it downwards.
    const int bottom = geometry().y() + geometry().height();
    // The pieces in display order. The actions gathered from them below are compared with m_shown
    // in order, so moving a row rebuilds the column as well as adding or removing one.
    const std::vector<Piece> pieces = MoreMenu::column(inputs);
    std::vector<Action> shown;
    for (const Piece &piece : pieces) {
        if (piece.row)
            shown.push_back(piece.row->action);
    }
    // The layout is rebuilt only when the set of rows changes; otherwise rows update in place.
    if (shown != m_shown || m_column->isEmpty()) {
        // Deletes the layout items, not the widgets in them. Those stay children of the panel and
        // can be added again.
        while (QLayoutItem *item = m_column->takeAt(0))
            delete item;
        // Titles and dividers aren't cached: the old ones go and new ones are made for the pieces
        // below.
        for (QWidget *w : m_transient)
            w->deleteLater();
        m_transient.clear();
        // Hides all cached rows first; those still wanted are shown again as they are added, and
        // the rest stay hidden in the cache.
        for (auto &[action, button] : m_rows)
            button->hide();
        for (const Piece &piece : pieces) {
            QWidget *w = nullptr;
            switch (piece.kind) {
            case Piece::Kind::SectionTitle:
                w = morePanelSectionTitle(piece.title, this);
                m_transient.push_back(w);
                break;
            case Piece::Kind::Divider:
                w = morePanelDivider(this);
                m_transient.push_back(w);
                break;
            case Piece::Kind::Row:
                // A piece of this kind must carry its row, as it is dereferenced without a check.
                w = rowWidget(*piece.row);
                break;
            case Piece::Kind::CloudSubmenu:
                w = m_cloudButton;
                break;
            case Piece::Kind::LegalSubmenu:
                w = m_legalButton;
                break;
            case Piece::Kind::MaintenanceSubmenu:
                w = m_maintenanceButton;
                break;
            }
            m_column->addWidget(w);
            // Needed for cached rows, which were hidden above, and for new widgets, which don't
            // appear by themselves in a panel already on screen.
            w->show();
        }
        // Added after the pieces, so the message stays at the bottom of the column.
        m_column->addWidget(m_message);
        m_shown = shown;
    } else {
        for (const Piece &piece : pieces) {
            if (piece.row)
                rowWidget(*piece.row);
        }
    }

    renderCloudMenu(extras.cloudRoots);
    const QColor tint = PopoverPalette::colour(PopoverColour::Primary, palette());
    m_updateAction->setText(extras.update.title);
    m_updateAction->setIcon(SymbolImage::icon(extras.update.symbol, tint));
    m_updateAction->setEnabled(extras.update.enabled);
    m_loginAction->setText(MoreMenu::startAtLoginTitle(extras.startsAtLogin));
    m_loginAction->setIcon(SymbolImage::icon(MoreMenu::startAtLoginSymbol(extras.startsAtLogin), tint));

    if (extras.message) {
        m_message->setText(*extras.message);
        m_message->show();
    } else {
        m_message->hide();
        m_message->clear();
    }
    // A hidden panel needs no refit, since openAbove() measures it when it opens. `bottom` is the
    // edge read before the rows changed.
    if (isVisible())
        refit(bottom);
}

int MorePanel::naturalHeight() const
{
    // A row or the message line shown just now has not reached the layout's caches yet.
    m_column->invalidate();
    m_column->activate();
    // The message wraps, so its height depends on the width; the column is then measured at the
    // panel's fixed width. Otherwise the plain size hint will do.
    return m_column->hasHeightForWidth() ? m_column->totalHeightForWidth(kWidth) : m_column->totalSizeHint().height();
}

// With the bottom at 700, a height of 300 puts the top at 400, and growing to 340 moves it to 360.
// The left edge stays as it is.
void MorePanel::refit(int bottom)
{
    const int height = naturalHeight();
    setGeometry(x(), onScreenTop(bottom - height), kWidth, height);
}

int MorePanel::onScreenTop(int top) const
{
    // Above a popover near the top of the screen the column would start off it: it then
    // starts at the screen's top and covers the More button instead.
    const QScreen *screen = this->screen();
    return screen ? std::max(top, screen->availableGeometry().top()) : top;
}

// Places the panel with its bottom edge on the anchor's top edge, then shows it. The geometry is
// set before show(), so the panel doesn't appear elsewhere first. If no screen holds the anchor's
// point, the panel is simply centred.
void MorePanel::openAbove(const QWidget *anchor)
{
    const QPoint topCentre = anchor->mapToGlobal(QPoint(anchor->width() / 2, 0));
    const int height = naturalHeight();
    int left = topCentre.x() - kWidth / 2;
    if (QScreen *screen = QGuiApplication::screenAt(topCentre)) {
        // Must come before onScreenTop(), which limits the top by the panel's current screen.
        setScreen(screen);
        // Centred on the More button unless that runs off the screen's side.
        const QRect area = screen->availableGeometry();
        // right() is the last pixel inside, hence the + 1: on an area from 0 to 1919 the left edge
        // may go up to 1920 - kWidth. The max() keeps the upper limit from falling below the lower
        // on a screen narrower than the panel, which std::clamp doesn't allow.
        left = std::clamp(left, area.left(), std::max(area.left(), area.right() + 1 - kWidth));
    }
    setGeometry(left, onScreenTop(topCentre.y() - height), kWidth, height);
    show();
}

QPoint MorePanel::submenuPlace(const QToolButton *button, QSize size) const
{
    const QRect panel = geometry();
    const QPoint buttonTop = button->mapToGlobal(QPoint(0, 0));
    const QScreen *screen = this->screen();
    if (!screen)
        return QPoint(panel.right() + 1, buttonTop.y());
    const QRect area = screen->availableGeometry();
    // To the right of the panel, as submenus open; to its left where the right has no room.
    const int x = panel.right() + 1 + size.width() <= area.right() + 1 ? panel.right() + 1 : panel.left() - size.width();
    // Level with the button, but moved up if the menu would run off the bottom. A menu taller than
    // the area starts at its top.
    const int y = std::clamp(buttonTop.y(), area.top(), std::max(area.top(), area.bottom() + 1 - size.height()));
    return QPoint(std::max(x, area.left()), y);
}

bool MorePanel::eventFilter(QObject *watched, QEvent *event)
{
    // A shown menu has its place but is not on screen yet: moving it now is what the user sees.
    if (event->type() == QEvent::Show) {
        for (const QToolButton *button : { m_cloudButton, m_legalButton, m_maintenanceButton }) {
            // The null check matters while the constructor runs, when a menu is already filtered
            // but later buttons don't exist yet. The match with a button's menu is also what makes
            // the cast valid.
            if (button && watched == button->menu()) {
                auto *menu = static_cast<QMenu *>(watched);
                menu->move(submenuPlace(button, menu->size()));
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Runs however the panel was closed, by a click outside or by code, so the owner hears of both.
void MorePanel::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (m_closed)
        m_closed();
}

void MorePanel::call(const std::function<void()> &hook) const
{
    // Hooks are optional: calling an empty std::function would throw, so an unset one does
    // nothing.
    if (hook)
        hook();
}

// Null for an action not in the current column, even if its button still sits in the cache from an
// earlier render.
PopoverButton *MorePanel::row(Action action) const
{
    const auto it = m_rows.find(action);
    if (it == m_rows.end() || std::find(m_shown.begin(), m_shown.end(), action) == m_shown.end())
        return nullptr;
    return it->second;
}

// Follows m_shown, so the titles come top to bottom. at() throws for an action without a cached
// button.
QStringList MorePanel::rowTitles() const
{
    QStringList titles;
    for (const Action action : m_shown)
        titles << m_rows.at(action)->text();
    return titles;
}

QToolButton *MorePanel::cloudButton() const
{
    return m_cloudButton;
}

QToolButton *MorePanel::legalButton() const
{
    return m_legalButton;
}

QToolButton *MorePanel::maintenanceButton() const
{
    return m_maintenanceButton;
}

// The menu object stays the same, but each render() replaces its actions, so pointers to them must
// not be kept.
QMenu *MorePanel::cloudMenu() const
{
    return m_cloudMenu;
}

QMenu *MorePanel::legalMenu() const
{
    return m_legalMenu;
}

QMenu *MorePanel::maintenanceMenu() const
{
    return m_maintenanceMenu;
}

// Made once with the maintenance menu and updated in place, so this pointer stays good for the
// panel's life.
QAction *MorePanel::updateAction() const
{
    return m_updateAction;
}

QAction *MorePanel::startAtLoginAction() const
{
    return m_loginAction;
}

// Hidden and empty unless the last render() was given a message.
QLabel *MorePanel::messageLine() const
{
    return m_message;
}
