#pragma once

#include <QWidget>

class QCheckBox;
class QLabel;
class UninstallWizardModel;

// The uninstall wizard's first page: the warning that the drive is left alone, a summary of
// what is installed, and the three options, each disabled (and off) when it has nothing to do.
class UninstallConfirmStep final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UninstallConfirmStep)

public:
    explicit UninstallConfirmStep(UninstallWizardModel *model, QWidget *parent = nullptr);

    static QString revertTitle(const UninstallWizardModel &model);
    static QString revertExplanation(const UninstallWizardModel &model);

private:
    struct OptionRow {
        QWidget *row = nullptr;
        QCheckBox *box = nullptr;
        QLabel *explanation = nullptr;
    };
    OptionRow makeOption(const QString &name, const QString &symbolName, const QColor &tint, QWidget *parent);
    QLabel *makeSummaryRow(const QString &label, const QString &name, QWidget *parent);
    void refresh();

    UninstallWizardModel *m_model = nullptr;
    QLabel *m_service = nullptr;
    QLabel *m_relocations = nullptr;
    QLabel *m_appLocation = nullptr;
    QLabel *m_configFolder = nullptr;
    OptionRow m_revert;
    OptionRow m_config;
    OptionRow m_trash;
};
