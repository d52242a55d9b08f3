#pragma once

#include <optional>
#include <vector>

#include <QFrame>
#include <QString>

#include "AppsWindow/InstallLocation.h"

// What every badge and label of the Apps window means, in a popup of 480 × 600 that scrolls.
// No state and no actions.
class AppsLegendPopover final : public QFrame
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppsLegendPopover)

public:
    static constexpr int kWidth = 480;
    static constexpr int kHeight = 600;

    enum class EntryStyle { Badge, Update, Term, Location };
    enum class BadgeColour { Green, Orange, Red, Secondary };
    struct Entry {
        QString title;
        // Inline Markdown: back-quoted spans show in code style.
        QString explanation;
        QString symbolName; // badges and locations
        BadgeColour badgeColour = BadgeColour::Secondary;
        InstallLocationTint tint = InstallLocationTint::Secondary;
    };
    struct Section {
        QString header;
        QString introduction; // empty: none
        EntryStyle style;
        std::vector<Entry> entries;
        // Term sections: the entries drawn as location rows, by index.
        std::vector<std::size_t> locationRows;
    };

    static QString title();
    static const std::vector<Section> &sections();

    explicit AppsLegendPopover(QWidget *parent = nullptr);
    // Opens under `anchor` (global coordinates), its top edge at the anchor's bottom.
    void openBelow(const QRect &anchor);

Q_SIGNALS:
    void dismissed();

protected:
    void hideEvent(QHideEvent *event) override;
};
