#pragma once

#include <QRect>
#include <QStyledItemDelegate>

#include "Inspector/ScanRowRules.h"

// Draws one scan row (size, label with its ACTIONABLE badge, path, trailing control and the
// reveal button) and turns clicks on the row's two controls into signals.
class ScanRowDelegate final : public QStyledItemDelegate
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ScanRowDelegate)

public:
    static constexpr int kHorizontalPadding = 16;
    static constexpr int kVerticalPadding = 8;
    static constexpr int kSizeColumnWidth = 88;
    static constexpr int kSpacing = 12;
    static constexpr int kRevealSide = 20;

    explicit ScanRowDelegate(QWidget *view);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event,
        QAbstractItemModel *model,
        const QStyleOptionViewItem &option,
        const QModelIndex &index) override;
    bool helpEvent(QHelpEvent *event,
        QAbstractItemView *view,
        const QStyleOptionViewItem &option,
        const QModelIndex &index) override;

    // Where a row drawn in `itemRect` has its controls; empty when it has none.
    QRect controlRect(const QRect &itemRect, ScanRowRules::Control control) const;
    QRect revealRect(const QRect &itemRect) const;
    static QString controlTitle(ScanRowRules::Control control);

Q_SIGNALS:
    void controlClicked(const QModelIndex &index, ScanRowRules::Control control);
    void revealClicked(const QString &path);

private:
    QWidget *m_view;
};
