/*
 * Fills the sheet that asks about rolling back a batch, in one of three forms: a progress line
 * while the manager is rolling back, the outcome once there is a result, or else the explanation
 * with the expected conflicts. build() reads the form afresh from the state and the manager, and
 * the sheet stores none of it. The buttons pass the click on to the state.
 */
#include "RestorePoints/Views/RollbackSheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "RestorePoints/TimeMachineManager.h"
#include "RestorePoints/TimeMachineWindowState.h"
#include "RestorePoints/Views/RestorePointsStyle.h"

using namespace Qt::StringLiterals;

RollbackSheet::RollbackSheet(TimeMachineWindowState &state, QWidget *parent)
    : ConfirmationSheet(state, u"rollbackSheet"_s, parent)
{
    setWindowTitle(u"Roll back this batch?"_s);
    // Called from this constructor rather than the base one: a virtual call reaches this class's
    // build() only once the base part is complete.
    refresh();
}

void RollbackSheet::build()
{
    QVBoxLayout *column = freshContent();
    addTitle(column, u"Roll back this batch?"_s);
    const bool rollingBack = m_state.manager().isRollingBack();
    const std::optional<RollbackResult> &result = m_state.rollbackResult();
    // A running rollback comes first, so the message of an earlier result is not shown as the
    // outcome of this run.
    if (rollingBack) {
        addProgress(column, u"Rolling back…"_s);
    } else if (result) {
        addText(column, u"resultMessage"_s, result->message, false);
        // Two conflicts give two rows under the message; with none there is no box at all.
        if (!result->conflicts.empty()) {
            QVBoxLayout *box = addProblemBox(column);
            for (const RollbackConflict &conflict : result->conflicts)
                addConflictRow(box, conflict);
            fitProblemBox();
        }
    } else {
        addText(column,
            u"explanation"_s,
            u"The items in this batch will be moved back to this Mac, safely. Each one is copied back first and only "
            u"then is the fast-drive copy cleaned up — nothing is deleted before the copy is verified. If anything new "
            u"is sitting where an item used to be, Velmora refuses that one rather than overwrite it, and moves on to "
            u"the rest."_s,
            true);
        if (!m_state.rollbackConflicts().empty()) {
            QLabel *heading = RestorePointsStyle::label(u"These will be skipped to avoid overwriting anything:"_s,
                RestorePointsStyle::TextStyle::Caption,
                RestorePointsStyle::primary(this),
                this,
                true,
                QFont::Bold);
            heading->setObjectName(u"skipHeading"_s);
            column->addWidget(heading);
            QVBoxLayout *box = addProblemBox(column);
            for (const RollbackConflict &conflict : m_state.rollbackConflicts())
                addConflictRow(box, conflict);
            fitProblemBox();
        }
    }
    QHBoxLayout *buttons = addButtonRow(column);
    if (result) {
        QPushButton *done = addButton(buttons, u"done"_s, u"Done"_s, true);
        connect(done, &QPushButton::clicked, this, [this] { m_state.closeRollbackSheet(); });
        // With a result there is nothing left to confirm, so Cancel and Roll back are not made.
        return;
    }
    QPushButton *cancel = addButton(buttons, u"cancel"_s, u"Cancel"_s, false);
    connect(cancel, &QPushButton::clicked, this, [this] { m_state.closeRollbackSheet(); });
    QPushButton *confirm = addButton(buttons, u"confirm"_s, u"Roll back"_s, true);
    RestorePointsStyle::markDestructive(confirm);
    // Disabled during any rollback, so the sheet cannot ask for a second one meanwhile.
    confirm->setEnabled(!rollingBack);
    connect(confirm, &QPushButton::clicked, this, [this] { m_state.confirmRollback(); });
}
