#pragma once

#include <QString>
#include <QWidget>

#include "CleanupRules/GeneratedRule.h"

class RuleBadge;

// One generated rule in the Auto Rules window: its folder's name, what it does, where it
// stands, its size and why, with the buttons of its section. The row is named after the
// rule's id and only asks; the window carries the request out.
class AutoRuleRowView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AutoRuleRowView)

public:
    // The section the row sits in, which decides its buttons.
    enum class Kind { Suggested, Applied, Dismissed };

    AutoRuleRowView(const GeneratedRule &rule, Kind kind, QWidget *parent = nullptr);

    QString ruleId() const;
    Kind kind() const;

    // The folder's own name: "$HOME" replaced by the home folder, then the last component.
    static QString displayName(const QString &source);

signals:
    void approveRequested(const QString &id);
    void dismissRequested(const QString &id);
    void restoreRequested(const QString &id);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_id;
    Kind m_kind;
};
