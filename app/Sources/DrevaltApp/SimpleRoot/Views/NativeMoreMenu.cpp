/*
 * Turns a tree of entries into a QMenu: build() makes the top menu and fill() adds one action per
 * entry, calling itself for submenus. A choice travels back through `choose`, which each item
 * holds by value together with its entry, so the vector passed in may be gone before the user
 * picks anything.
 */
#include "SimpleRoot/Views/NativeMoreMenu.h"

#include <QMenu>
#include <QPainter>

#include "Platform/Views/PaintedPixmap.h"
#include "Platform/Views/SymbolImage.h"
#include "SimpleRoot/Views/ClosureMenuItem.h"

namespace
{

// Lines in the menu's text colour; a badge's disc in its background, so its glyph shows.
QIcon menuIcon(const QString &symbol, const QPalette &palette)
{
    QIcon icon;
    // Several sizes let QIcon pick a close match rather than scale one drawing.
    for (const int side : { 16, 24, 32 }) {
        icon.addPixmap(PaintedPixmap::draw(QSize(side, side), 1.0, [&](QPainter &painter) {
            painter.setRenderHint(QPainter::Antialiasing);
            SymbolImage::paint(painter,
                symbol,
                QRectF(0, 0, side, side),
                palette.color(QPalette::WindowText),
                palette.color(QPalette::Window));
        }));
    }
    return icon;
}

// A lone "&" would mark a mnemonic.
QString menuText(const QString &title)
{
    // For example "Files & Apps" becomes "Files && Apps", which Qt draws with a single ampersand.
    return QString(title).replace(u'&', QStringLiteral("&&"));
}

void fill(QMenu *menu, const std::vector<MoreMenuEntry> &entries, const NativeMoreMenu::Choose &choose)
{
    const QPalette palette = menu->palette();
    for (const MoreMenuEntry &entry : entries) {
        switch (entry.kind) {
        case MoreMenuEntry::Kind::Separator:
            menu->addSeparator();
            break;
        case MoreMenuEntry::Kind::Label:
            menu->addAction(menuText(entry.title))->setEnabled(false);
            break;
        case MoreMenuEntry::Kind::Submenu: {
            QMenu *sub = menu->addMenu(menuText(entry.title));
            if (!entry.symbol.isEmpty())
                sub->menuAction()->setIcon(menuIcon(entry.symbol, palette));
            fill(sub, entry.submenu, choose);
            break;
        }
        case MoreMenuEntry::Kind::Item: {
            // The menu is the item's parent because addAction() with a ready-made action takes no
            // ownership; this way the item goes with the menu that shows it.
            auto *item = new ClosureMenuItem(
                menuText(entry.title), [choose, entry] { choose(entry); }, menu);
            if (!entry.symbol.isEmpty())
                item->setIcon(menuIcon(entry.symbol, palette));
            menu->addAction(item);
            break;
        }
        }
    }
}

} // namespace

QMenu *NativeMoreMenu::build(const std::vector<MoreMenuEntry> &entries, const Choose &choose, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("MoreMenu"));
    // The pointer returned below is therefore good only until the menu closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setToolTipsVisible(false);
    fill(menu, entries, choose);
    return menu;
}
