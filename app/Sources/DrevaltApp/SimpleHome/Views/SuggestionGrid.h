#pragma once

#include <QWidget>

// The Home tab's suggestions: one tile per action of the plan.
class SuggestionGrid : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SuggestionGrid)

public:
    using QWidget::QWidget;
    ~SuggestionGrid() override = default;
};
