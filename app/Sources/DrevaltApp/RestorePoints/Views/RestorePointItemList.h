#pragma once

#include <vector>

#include <QListWidget>

#include "Relocation/RestorePoint.h"

// The item rows of an expanded restore point: kind symbol, path (home shown as "~"), the
// arrow to the fast drive and, for an item that can't be rolled back, why. Rows are painted
// only where they are on screen, so a point of thousands of items opens at once; at most a
// dozen rows show before the list scrolls. Selected rows copy as text.
class RestorePointItemList final : public QListWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RestorePointItemList)

public:
    enum Role { SymbolRole = Qt::UserRole + 1, ReversibleRole, NoteRole };
    static constexpr int kVisibleRows = 12;

    explicit RestorePointItemList(const std::vector<RestorePointItem> &items, QWidget *parent = nullptr);

    // A row as text: "<path> → fast drive", then its note.
    QString rowText(int row) const;

protected:
    void keyPressEvent(QKeyEvent *event) override;
};
