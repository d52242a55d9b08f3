#pragma once

#include <functional>

#include <QWidget>

#include "CleanupRules/GeneratedRule.h"

class QLabel;
class QLineEdit;

// One active generated rule in the Rules pane: Move or Delete, its folder and its age, which
// Return commits when the text is a whole number of at least 1; other text stays as typed
// and commits nothing.
class AutoRuleEditRow final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AutoRuleEditRow)

public:
    using OnCommit = std::function<void(qint64 days)>;

    AutoRuleEditRow(const GeneratedRule &rule, const QString &home, OnCommit onCommit, QWidget *parent);

    QString ruleId() const;
    QString badgeText() const;
    QString title() const;
    QString displayPath() const;
    QLineEdit *ageField() const;
    // Shows the rule's age again (when the store changed it).
    void setAgeDays(qint64 days);

private:
    void commit();

    QString m_id;
    OnCommit m_onCommit;
    QLabel *m_badge = nullptr;
    QString m_title;
    QString m_displayPath;
    QLineEdit *m_age = nullptr;
};
