#pragma once

#include <QColor>
#include <QWidget>

class PreferencesModel;
class QLabel;
class QPushButton;

// The row under the panes that edit the service's settings: the outcome of the last save
// (the error in red, the short-lived confirmation in green, else "Changes apply
// automatically") and, where the pane offers it, "Revert to saved".
class SaveStatusFooter final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SaveStatusFooter)

public:
    enum class Revert { Shown, Hidden };
    // Hidden: the short form, which never shows a failed save.
    enum class Errors { Shown, Hidden };

    SaveStatusFooter(PreferencesModel &model, Revert revert, QWidget *parent, Errors errors = Errors::Shown);

    QString statusText() const;
    QString statusSymbol() const;
    QColor statusColour() const;
    // None when the pane leaves it out.
    QPushButton *revertButton() const;

    // What the label shows for the model as it stands: text, symbol and colour.
    struct Status {
        QString text;
        QString symbol;
        QColor colour;
    };
    static Status statusOf(const PreferencesModel &model, Errors errors = Errors::Shown);

private:
    void render();

    PreferencesModel &m_model;
    Errors m_errors = Errors::Shown;
    QLabel *m_symbol = nullptr;
    QLabel *m_text = nullptr;
    QPushButton *m_revert = nullptr;
    Status m_status;
};
