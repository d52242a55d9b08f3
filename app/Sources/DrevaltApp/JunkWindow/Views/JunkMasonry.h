#pragma once

#include <functional>
#include <optional>

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QScrollArea>
#include <QUuid>

#include "Junk/JunkItem.h"
#include "JunkWindow/Views/JunkCard.h"

class QHBoxLayout;
class QVBoxLayout;

// The Zozi Zore window's grid: a vertical scroll of up to five columns, scraps dealt round
// robin. Cards are made only as their column scrolls into view and are kept by scrap id, so
// a card's view state lives through updates of its scrap.
class JunkMasonry final : public QScrollArea
{
    Q_OBJECT

public:
    static constexpr int kPadding = 16;
    static constexpr int kSpacing = 14;

    struct Actions {
        std::function<void(const JunkItem &)> onCopy;
        std::function<void(const JunkItem &)> onEdit;
        std::function<void(const JunkItem &)> onDelete;
        std::function<void(const JunkItem &)> onOpenFile;
        std::function<void(const JunkItem &)> onOpenLink;
        std::function<void(const QString &path)> onOpenPath;
        std::function<void(const QString &path)> onCopyPath;
        std::function<void(const JunkItem &, JunkTTL)> onSetLifetime;
        std::function<void(const JunkItem &)> onPin;
        std::function<void(const JunkItem &)> onUnpin;
        std::function<void(const JunkItem &, std::optional<JunkColor>)> onSetColor;
        std::function<void(const JunkItem &)> onOpenLarge;
    };

    JunkMasonry(Actions actions, JunkCard::Services services, QWidget *parent = nullptr);

    void setItems(const QList<JunkItem> &items, const QDateTime &now);
    void setNow(const QDateTime &now);

    int columnCount() const;
    // The cards made so far, by column, top to bottom.
    QList<QList<JunkCard *>> columns() const;
    JunkCard *card(const QUuid &id) const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    JunkCard::Actions cardActions(const JunkItem &item) const;
    void relayout();
    // Makes the next cards of each column until it reaches below the visible area.
    void fillVisible();
    int cardWidth() const;

    Actions m_actions;
    JunkCard::Services m_services;
    QList<JunkItem> m_items;
    QDateTime m_now;
    QList<QList<JunkItem>> m_dealt;
    QHash<QUuid, JunkCard *> m_cards;
    QWidget *m_row = nullptr;
    QList<QVBoxLayout *> m_columnLayouts;
    QList<int> m_made;
};
