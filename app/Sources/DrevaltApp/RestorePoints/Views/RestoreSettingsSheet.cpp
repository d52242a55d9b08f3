/*
 * Asks before restoring Velmora's records and settings, then shows progress and the outcome in the
 * same sheet. What appears is read from the state on each build: running, finished or not yet
 * started. The buttons just call the state, so the sheet moves to its next form at the next
 * refresh().
 */
#include "RestorePoints/Views/RestoreSettingsSheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "RestorePoints/TimeMachineWindowState.h"
#include "RestorePoints/Views/RestorePointsStyle.h"

using namespace Qt::StringLiterals;

RestoreSettingsSheet::RestoreSettingsSheet(TimeMachineWindowState &state, QWidget *parent)
    : ConfirmationSheet(state, u"restoreSettingsSheet"_s, parent)
{
    setWindowTitle(u"Restore Velmora’s records and settings?"_s);
    // Works here because the base is complete and build() already resolves to this class.
    refresh();
}

void RestoreSettingsSheet::build()
{
    QVBoxLayout *column = freshContent();
    addTitle(column, u"Restore Velmora’s records and settings?"_s);
    if (const std::optional<QString> subtitle = m_state.restoreSettingsSubtitle()) {
        // The label starts as the sheet's child, but addWidget() moves it into the content widget,
        // so it goes away with that content.
        QLabel *label = RestorePointsStyle::label(
            *subtitle, RestorePointsStyle::TextStyle::Caption, RestorePointsStyle::secondary(this), this, true);
        label->setObjectName(u"subtitle"_s);
        column->addWidget(label);
    }
    const std::optional<ConfigRestoreResult> &result = m_state.configRestoreResult();
    // A running restore is checked first, so its progress line takes precedence over a stored
    // result.
    if (m_state.isRestoringSettings()) {
        addProgress(column, u"Restoring records…"_s);
    } else if (result) {
        addText(column, u"resultMessage"_s, result->message, false);
        if (!result->skippedNotes.empty()) {
            QVBoxLayout *box = addProblemBox(column);
            for (const QString &note : result->skippedNotes)
                addNoteRow(box, note);
            // Has to come after the loop, since the height is taken from the rows present.
            fitProblemBox();
        }
    } else {
        addText(column,
            u"explanation"_s,
            u"This replaces Velmora’s current records and settings with the ones saved in this restore point. Your "
            u"current records and settings are copied aside first, so you can step back if you change your mind. "
            u"This never touches your files, your apps, or their settings."_s,
            true);
    }
    QHBoxLayout *buttons = addButtonRow(column);
    // Once there is a result, Done is the sole button; the return skips Cancel and the confirm
    // button.
    if (result) {
        QPushButton *done = addButton(buttons, u"done"_s, u"Done"_s, true);
        connect(done, &QPushButton::clicked, this, [this] { m_state.closeRestoreSettingsSheet(); });
        return;
    }
    QPushButton *cancel = addButton(buttons, u"cancel"_s, u"Cancel"_s, false);
    connect(cancel, &QPushButton::clicked, this, [this] { m_state.closeRestoreSettingsSheet(); });
    QPushButton *confirm = addButton(buttons, u"confirm"_s, u"Restore settings"_s, true);
    // Disabled while a restore runs, so a second click can't start another.
    confirm->setEnabled(!m_state.isRestoringSettings());
    connect(confirm, &QPushButton::clicked, this, [this] { m_state.confirmRestoreSettings(); });
}
