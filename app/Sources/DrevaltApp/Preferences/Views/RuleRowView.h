#pragma once

#include <QUuid>
#include <QWidget>

#include "CleanupRules/RuleRow.h"

class NumberField;
class QLabel;
class QPushButton;

// One rule of the RULES block in the Rules pane: its kind badge, where it acts, its age and,
// while the age lies below the effective hard floor, the warning and the raise button.
class RuleRowView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RuleRowView)

public:
    // `home` shortens the title; `floor` is the effective hard floor (at least 1).
    RuleRowView(const RuleRow &row, const QString &home, qint64 floor, bool deletesDisabled, QWidget *parent);

    QUuid rowId() const;
    QString badgeText() const;
    QColor badgeColour() const;
    QString title() const;
    // The caption under the source; empty when the row has none.
    QString detail() const;
    NumberField *ageField() const;
    // The warning text; empty while the row is at or above the floor.
    QString warning() const;
    // None while the row is at or above the floor.
    QPushButton *raiseButton() const;
    // 1, or 0.4 for a delete row while deleting is disabled.
    double opacity() const;

    static QColor tintColour(const RuleRow &row);

signals:
    // The age the user committed, as typed (the pane raises it to the floor).
    void ageCommitted(const QUuid &id, qint64 days);
    void raiseRequested(const QUuid &id);

private:
    QUuid m_id;
    QLabel *m_badge = nullptr;
    QColor m_tint;
    QString m_title;
    QString m_detail;
    NumberField *m_age = nullptr;
    QLabel *m_warning = nullptr;
    QPushButton *m_raise = nullptr;
    double m_opacity = 1;
};
