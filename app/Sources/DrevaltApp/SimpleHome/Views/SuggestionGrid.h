#pragma once

#include <optional>
#include <vector>

#include <QColor>
#include <QWidget>

#include "Assistant/SimpleActionID.h"
#include "SimpleHome/HomeScreen.h"

class SimpleFeatureChip;

// The Home tab's suggestions: five "Loading…" tiles until the home model has a plan, then
// one feature chip per suggested action that has a card, in adaptive columns. A chip's tap
// performs its action; the Transfers chip's badge counts the user's cloud accounts and opens
// them. Rebuilt when the plan, the large-app figures or the accounts change.
class SuggestionGrid final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SuggestionGrid)

public:
    static constexpr double kPlaceholderHeight = 112;

    explicit SuggestionGrid(HomeScreen &screen, QWidget *parent = nullptr);

    static QColor tintColour(HomeScreen::ChipTint tint);

    int placeholderCount() const;
    // The chips in order, with the action each stands for.
    const std::vector<std::pair<SimpleActionID, SimpleFeatureChip *>> &chips() const;
    SimpleFeatureChip *chip(SimpleActionID action) const;
    int columnCount() const;

    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    // The chips were made again or moved: the anchors of their info buttons changed.
    void anchorsChanged();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuild();
    void layOut();
    void showInfoOpen();
    QList<double> cellHeights(double columnWidth) const;

    // What the cells show: the placeholders, each chip's content and the accounts badge.
    struct Shown {
        int placeholders = 0;
        std::vector<std::pair<SimpleActionID, HomeScreen::Chip>> chips;
        QString badge;
        bool operator==(const Shown &) const = default;
    };

    HomeScreen &m_screen;
    std::optional<Shown> m_shown;
    std::vector<QWidget *> m_placeholders;
    std::vector<std::pair<SimpleActionID, SimpleFeatureChip *>> m_chips;
};
