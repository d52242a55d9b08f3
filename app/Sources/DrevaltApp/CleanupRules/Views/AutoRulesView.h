#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "CleanupRules/GeneratedRule.h"
#include "CleanupRules/Views/AutoRuleRowView.h"

class ActivityIndicator;
class CleanupCoordinator;
class GeneratedRulesStore;
class QCheckBox;
class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;

// The Auto Rules window's content: the generated cleanup rules in three sections (waiting
// for approval, applied, dismissed) over the rule store, the scan state of the coordinator
// and the "CleanupProposeOnly" switch of the user defaults. It keeps no state of its own:
// every decision goes to the store and is written into the configuration at once.
class AutoRulesView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AutoRulesView)

public:
    static constexpr int kMinimumWidth = 560;
    static constexpr int kMinimumHeight = 480;

    AutoRulesView(GeneratedRulesStore &store, CleanupCoordinator &coordinator, QWidget *parent = nullptr);

    GeneratedRulesStore &store() const;
    CleanupCoordinator &coordinator() const;

    // What is on screen now: the titles of the sections shown, in order, and their rows.
    QStringList sectionTitles() const;
    QList<AutoRuleRowView *> rows() const;
    bool showsEmptyState() const;

    void approve(const QString &id);
    void dismiss(const QString &id);
    void restore(const QString &id);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void renderRules();
    void addSection(const QString &title, const QList<GeneratedRule> &rules, AutoRuleRowView::Kind kind);
    void addEmptyState();
    void showScanState();
    void showSummary();
    void showPaused();
    void readProposeOnly();
    void setProposeOnly(bool on);

    GeneratedRulesStore &m_store;
    CleanupCoordinator &m_coordinator;
    QLabel *m_subtitle = nullptr;
    QToolButton *m_rescan = nullptr;
    ActivityIndicator *m_spinner = nullptr;
    QVBoxLayout *m_list = nullptr;
    QWidget *m_listArea = nullptr;
    QCheckBox *m_proposeOnly = nullptr;
    QPushButton *m_pause = nullptr;
    // The widgets of the list as last rendered, and what they show.
    QList<QWidget *> m_listItems;
    QStringList m_sectionTitles;
    QList<AutoRuleRowView *> m_rows;
    bool m_emptyState = false;
};
