#pragma once

#include <QDialog>

#include "RestorePoints/RollbackResult.h"

class QHBoxLayout;
class QPushButton;
class QVBoxLayout;
class TimeMachineWindowState;

// A window-modal sheet of the restore-points window: a question, then the explanation, the
// progress line or the result, and a row of buttons. The state decides what it shows; it
// has no dismiss action of its own (Escape and the title bar's close do nothing), only its
// buttons close it.
class ConfirmationSheet : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ConfirmationSheet)

public:
    static constexpr int kWidth = 460;
    static constexpr int kMargin = 20;
    static constexpr int kSpacing = 14;
    static constexpr int kProblemBoxMaxHeight = 220;
    // What a problem row's text may take: the sheet less its margins, the box's padding,
    // the symbol and the scroll bar.
    static constexpr int kProblemTextWidth = kWidth - 2 * kMargin - 16 - 16 - 20;

    ConfirmationSheet(TimeMachineWindowState &state, const QString &name, QWidget *parent);

    // Draws the sheet again from the state.
    void refresh();

protected:
    // Fills a fresh content column.
    virtual void build() = 0;
    void reject() override;
    void closeEvent(QCloseEvent *event) override;

    // A fresh content column; the previous one leaves at once and is deleted once its events
    // (a click that led here, say) are done.
    QVBoxLayout *freshContent();
    void addTitle(QVBoxLayout *column, const QString &text);
    void addProgress(QVBoxLayout *column, const QString &text);
    // Wrapping body text, named `name`.
    void addText(QVBoxLayout *column, const QString &name, const QString &text, bool callout);
    // The orange box of problems; it scrolls inside when it holds many.
    QVBoxLayout *addProblemBox(QVBoxLayout *column);
    void addNoteRow(QVBoxLayout *box, const QString &note);
    void addConflictRow(QVBoxLayout *box, const RollbackConflict &conflict);
    // A row of the box, aligned to the top, that starts with the warning symbol.
    QHBoxLayout *problemRow(QVBoxLayout *box, const QString &name, QWidget **line);
    // Sizes the last problem box to its rows, up to its greatest height.
    void fitProblemBox();
    QHBoxLayout *addButtonRow(QVBoxLayout *column);
    QPushButton *addButton(QHBoxLayout *row, const QString &name, const QString &text, bool isDefault);

    TimeMachineWindowState &m_state;

private:
    QWidget *m_content = nullptr;
    QWidget *m_problemScroll = nullptr;
    QWidget *m_problemBox = nullptr;
};
