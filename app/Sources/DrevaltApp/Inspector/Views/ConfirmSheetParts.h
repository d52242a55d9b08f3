#pragma once

#include <QColor>
#include <QString>

class QGridLayout;
class QLabel;
class QWidget;

// The pieces both move confirmations are built of.
namespace ConfirmSheetParts
{

// A label and a selectable value that keeps its text as it is (no markup); the value label.
QLabel *addValueRow(QGridLayout *grid, int row, const QString &name, const QString &value, bool mono, QWidget *parent);

// A notice: `symbol` in `tint` beside a medium title and a wrapping secondary detail, on the
// tint at low opacity with rounded corners. `title` receives the title label when given.
QWidget *notice(const QString &symbol,
    const QColor &tint,
    const QString &title,
    const QString &detail,
    QWidget *parent,
    QLabel **titleLabel = nullptr);

} // namespace ConfirmSheetParts
