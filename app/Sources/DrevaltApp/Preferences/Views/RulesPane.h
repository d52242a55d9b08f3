#pragma once

#include <optional>

#include <QWidget>

class AutoRuleEditRow;
class CleanupCoordinator;
class CloudOptimisationSection;
class CloudRoots;
class CloudUsageProbe;
class GeneratedRulesStore;
class NumberField;
class PreferencesModel;
class QCheckBox;
class QLabel;
class QMessageBox;
class QPushButton;
class QVBoxLayout;
class RuleRowView;
class RulesArray;
class SaveStatusFooter;

// The Rules tab: the rules of the RULES block with their ages and the hard-floor warnings,
// the active automatic rules, what Free Up Space includes (with the cloud providers), and the
// global overrides. Rule ages are rewritten by its own rules store; automatic rules by the
// generated-rules store and the cleanup coordinator; the overrides are model settings.
// Created anew each time the tab is shown.
class RulesPane final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RulesPane)

public:
    struct Stores {
        GeneratedRulesStore *generatedRules = nullptr;
        CleanupCoordinator *coordinator = nullptr;
        CloudRoots *cloudRoots = nullptr;
        CloudUsageProbe *cloudProbe = nullptr;

        static Stores shared();
    };

    RulesPane(PreferencesModel &model, Stores stores, QWidget *parent = nullptr);
    ~RulesPane() override;

    // The hard floor rules are held to: the model's, at least 1.
    qint64 effectiveFloor() const;
    // The lowered hard floor waiting for confirmation; the alert shows exactly while set.
    std::optional<qint64> pendingHardFloor() const;
    // What the hard-floor field does with a typed value.
    void writeHardFloor(qint64 typed);

    RulesArray &rulesStore() const;
    QList<RuleRowView *> ruleRows() const;
    QList<AutoRuleEditRow *> autoRuleRows() const;
    // None while no row lies below the floor.
    QPushButton *raiseAllButton() const;
    bool showsLoadingPlaceholder() const;
    bool showsNoAutoRulesSentence() const;
    QPushButton *reviewButton() const;
    QCheckBox *neverDeleteSwitch() const;
    NumberField *archiveFloorField() const;
    NumberField *deleteFloorField() const;
    QWidget *deleteFloorLine() const;
    NumberField *hardFloorField() const;
    QString hardFloorNote() const;
    QMessageBox *hardFloorAlert() const;
    CloudOptimisationSection *cloudSection() const;
    SaveStatusFooter *footer() const;

    // The alert's texts for a pending floor.
    static QString hardFloorAlertMessage(qint64 days);

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *makeRulesBox();
    QWidget *makeAutoRulesBox();
    QWidget *makeIncludesBox();
    QWidget *makeOverridesBox();
    void rebuildRuleRows();
    void rebuildAutoRows();
    void renderOverrides();
    void setRowAge(const QUuid &id, qint64 days);
    void raiseAll();
    void setPendingHardFloor(std::optional<qint64> days);

    PreferencesModel &m_model;
    Stores m_stores;
    RulesArray *m_rules = nullptr;
    bool m_appeared = false;
    std::optional<qint64> m_pendingHardFloor;
    qint64 m_shownFloor = -1;
    bool m_shownDeletesDisabled = false;

    QPushButton *m_raiseAll = nullptr;
    QWidget *m_placeholder = nullptr;
    QWidget *m_rowsBox = nullptr;
    QVBoxLayout *m_rowsColumn = nullptr;
    QPushButton *m_review = nullptr;
    QLabel *m_noAutoRules = nullptr;
    QWidget *m_autoBox = nullptr;
    QVBoxLayout *m_autoColumn = nullptr;
    CloudOptimisationSection *m_cloud = nullptr;
    QCheckBox *m_neverDelete = nullptr;
    NumberField *m_archiveFloor = nullptr;
    NumberField *m_deleteFloor = nullptr;
    QWidget *m_deleteFloorLine = nullptr;
    NumberField *m_hardFloor = nullptr;
    QLabel *m_hardFloorInfo = nullptr;
    QWidget *m_hardFloorWarning = nullptr;
    QMessageBox *m_alert = nullptr;
    SaveStatusFooter *m_footer = nullptr;
};
