#pragma once

#include <functional>
#include <optional>

#include <QAbstractButton>
#include <QWidget>

#include "Junk/JunkItem.h"

// Gives a scrap one of the seven colour labels or none: "No colour", then a swatch per label
// in declaration order, the current choice ringed. It only reports the choice; the presenter
// closes it and stores the label.
class ColorPickerPopover final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kSwatch = 20;
    static constexpr int kWidth = 240;

    ColorPickerPopover(std::optional<JunkColor> current, std::function<void(std::optional<JunkColor>)> onPick,
        QWidget *parent = nullptr);

    // The eight buttons, "No colour" first.
    QList<QAbstractButton *> buttons() const;
    // The button carrying the ring.
    QAbstractButton *ringed() const;

private:
    QList<QAbstractButton *> m_buttons;
};
