/*
 * Declares a widget that keeps two sets of card widgets and takes the new figures for both of them
 * in a single call.
 */
#pragma once

#include <QWidget>

#include "Popover/PopoverStatusRules.h"

class QLabel;
class QProgressBar;

// The capacity cards of the internal disk and the drive, side by side.
class CapacityCardsView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CapacityCardsView)

public:
    explicit CapacityCardsView(QWidget *parent = nullptr);

    void setCards(const PopoverStatusRules::CapacityCard &internal, const PopoverStatusRules::CapacityCard &drive);

    // All the pointers start null and the colour starts as Accent, so a default Card has no
    // widgets to write to yet.
    struct Card {
        QWidget *frame = nullptr;
        QLabel *title = nullptr;
        QLabel *free = nullptr;
        QProgressBar *bar = nullptr;
        QLabel *usage = nullptr;
        PopoverColour colour = PopoverColour::Accent;
    };
    const Card &internalCard() const;
    const Card &driveCard() const;

private:
    Card makeCard(const QString &name);
    void apply(Card &card, const PopoverStatusRules::CapacityCard &figures);

    Card m_internal;
    Card m_drive;
};
