#pragma once

#include <QLabel>

// Word-wrapped plain text that takes its text's width up to its maximum width, and the height
// of its lines at the width it is given. A layout asks a plain wrapped label for its height at
// the column's whole width, so one that is narrower (centred, aligned to an edge or capped) is
// cut to fewer lines than it shows.
class WrappedLabel final : public QLabel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WrappedLabel)

public:
    explicit WrappedLabel(const QString &text = {}, QWidget *parent = nullptr);

    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
};
