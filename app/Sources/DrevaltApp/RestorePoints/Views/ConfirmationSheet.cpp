/*
 * Builds the shared frame and parts of a sheet whose content is replaced as a whole whenever the
 * state changes. refresh() calls the subclass's build(), which starts with freshContent() and then
 * stacks title, text, progress, problem rows and buttons into the column it got. The part helpers
 * parent their widgets to m_content, so they must run after freshContent(). A problem box is made
 * in three steps: addProblemBox(), the rows, then fitProblemBox(), which measures what the rows
 * need.
 */
#include "RestorePoints/Views/ConfirmationSheet.h"

#include <algorithm>

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "Inspector/Views/ActivityIndicator.h"
#include "Inspector/Views/InspectorPalette.h"
#include "RestorePoints/TimeMachineWindowState.h"
#include "RestorePoints/Views/RestorePointsStyle.h"

using namespace Qt::StringLiterals;
using RestorePointsStyle::TextStyle;

// build() is pure virtual here, so this constructor can't draw anything; a subclass calls
// refresh() from its own constructor once its build() can be reached.
ConfirmationSheet::ConfirmationSheet(TimeMachineWindowState &state, const QString &name, QWidget *parent)
    : QDialog(parent)
    , m_state(state)
{
    setObjectName(name);
    setWindowModality(Qt::WindowModal);
    setFixedWidth(kWidth);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The sheet follows its layout's size hint, so it grows or shrinks when one content column
    // replaces another. The width stays put because freshContent() gives the column kWidth as
    // well.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void ConfirmationSheet::refresh()
{
    build();
    // Parts made after the sheet was shown only appear once shown themselves.
    m_content->show();
}

// QDialog sends Escape here, and its own version would hide the sheet. The empty body keeps the
// sheet open without the state knowing of any dismissal.
void ConfirmationSheet::reject() {}

// Ignoring the event makes close() fail, so the sheet stays up.
void ConfirmationSheet::closeEvent(QCloseEvent *event)
{
    event->ignore();
}

QVBoxLayout *ConfirmationSheet::freshContent()
{
    if (m_content) {
        // Deletion waits for the event loop, so the old column has to be hidden and taken out of
        // the layout now; otherwise both columns would show and add to the sheet's height until
        // then.
        m_content->hide();
        layout()->removeWidget(m_content);
        m_content->deleteLater();
    }
    // Both pointers lead into the old column. Clearing them lets fitProblemBox() return early when
    // the new content has no problem box, instead of resizing widgets that are about to be
    // deleted.
    m_problemScroll = nullptr;
    m_problemBox = nullptr;
    m_content = new QWidget(this);
    m_content->setFixedWidth(kWidth);
    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    column->setSpacing(kSpacing);
    column->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    layout()->addWidget(m_content);
    return column;
}

void ConfirmationSheet::addTitle(QVBoxLayout *column, const QString &text)
{
    QLabel *title =
        RestorePointsStyle::label(text, TextStyle::Headline, RestorePointsStyle::primary(this), m_content, true);
    title->setObjectName(u"title"_s);
    column->addWidget(title);
}

void ConfirmationSheet::addProgress(QVBoxLayout *column, const QString &text)
{
    auto *line = new QWidget(m_content);
    line->setObjectName(u"progress"_s);
    auto *row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(new ActivityIndicator(14, line));
    QLabel *caption = RestorePointsStyle::label(text, TextStyle::Caption, RestorePointsStyle::primary(this), line);
    caption->setObjectName(u"caption"_s);
    row->addWidget(caption);
    // The stretch takes the spare width, which keeps the indicator and its caption together at the
    // left.
    row->addStretch();
    column->addWidget(line);
}

void ConfirmationSheet::addText(QVBoxLayout *column, const QString &name, const QString &text, bool callout)
{
    QLabel *label = RestorePointsStyle::label(
        text, callout ? TextStyle::Callout : TextStyle::Body, RestorePointsStyle::primary(this), m_content, true);
    label->setObjectName(name);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(label);
}

// Returns the layout inside the tinted box for rows to be added to. The cast holds because
// RestorePointsStyle::box() installs a QVBoxLayout on the frame.
QVBoxLayout *ConfirmationSheet::addProblemBox(QVBoxLayout *column)
{
    QFrame *box = RestorePointsStyle::box(
        u"problems"_s, InspectorPalette::faded(RestorePointsStyle::orange(), 0.08), 4, 8, m_content);
    auto *scroll = new QScrollArea(m_content);
    scroll->setObjectName(u"problemScroll"_s);
    scroll->setFrameShape(QFrame::NoFrame);
    // The box takes the viewport's width, so long texts wrap inside it rather than run out
    // sideways, where no scroll bar would reach them.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The scroll area takes ownership of the box here, and the column owns the scroll area.
    scroll->setWidget(box);
    scroll->setStyleSheet(u"QScrollArea { background: transparent; }"_s);
    scroll->viewport()->setAutoFillBackground(false);
    column->addWidget(scroll);
    m_problemScroll = scroll;
    m_problemBox = box;
    return static_cast<QVBoxLayout *>(box->layout());
}

// Call this after the last row is added: the height is computed once and doesn't follow later
// rows.
void ConfirmationSheet::fitProblemBox()
{
    if (!m_problemScroll || !m_problemBox)
        return;
    const int width = kWidth - 2 * kMargin;
    // Makes the layout take in the rows just added before it is asked for its height.
    m_problemBox->layout()->activate();
    // Wrapped labels need a height that depends on the width, here 460 - 2 * 20 = 420. Rows
    // needing 100 give a scroll area 102 high; rows needing 300 give 302, which is cut to 220, and
    // the rest scrolls.
    int height = m_problemBox->layout()->hasHeightForWidth() ? m_problemBox->layout()->totalHeightForWidth(width)
                                                             : m_problemBox->sizeHint().height();
    m_problemScroll->setFixedHeight(std::min(height + 2, kProblemBoxMaxHeight));
}

// Hands back two things: the row's layout to fill, and through `line` the widget that holds it.
// The line isn't in the box yet; the caller adds it when the row is complete.
QHBoxLayout *ConfirmationSheet::problemRow(QVBoxLayout *box, const QString &name, QWidget **line)
{
    *line = new QWidget(box->parentWidget());
    (*line)->setObjectName(name);
    auto *row = new QHBoxLayout(*line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(
        RestorePointsStyle::symbol(u"exclamationmark.triangle.fill"_s, 10, RestorePointsStyle::orange(), *line),
        0,
        Qt::AlignTop);
    return row;
}

void ConfirmationSheet::addNoteRow(QVBoxLayout *box, const QString &note)
{
    QWidget *line = nullptr;
    QHBoxLayout *row = problemRow(box, u"note"_s, &line);
    QLabel *text =
        RestorePointsStyle::label(note, TextStyle::Caption2, RestorePointsStyle::secondary(this), line, true);
    text->setObjectName(u"text"_s);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(text, 1);
    box->addWidget(line);
}

void ConfirmationSheet::addConflictRow(QVBoxLayout *box, const RollbackConflict &conflict)
{
    QWidget *line = nullptr;
    QHBoxLayout *row = problemRow(box, u"conflict"_s, &line);
    auto *lines = new QVBoxLayout;
    lines->setSpacing(1);
    // A path has no blanks to wrap at: it is shortened to the box, the whole of it in the tip.
    const QString shown = TimeMachineWindowState::abbreviatedPath(conflict.originalPath);
    QLabel *path = RestorePointsStyle::label(shown, TextStyle::Caption2, RestorePointsStyle::primary(this), line);
    // Measured with the label's own font, so the shortened path matches what is drawn in the 368
    // pixels of kProblemTextWidth.
    path->setText(RestorePointsStyle::fittedPath(shown, path->font(), kProblemTextWidth));
    path->setToolTip(shown);
    path->setObjectName(u"path"_s);
    path->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lines->addWidget(path);
    QLabel *message = RestorePointsStyle::label(
        conflict.message, TextStyle::Caption2, RestorePointsStyle::secondary(this), line, true);
    message->setObjectName(u"message"_s);
    lines->addWidget(message);
    row->addLayout(lines, 1);
    box->addWidget(line);
}

QHBoxLayout *ConfirmationSheet::addButtonRow(QVBoxLayout *column)
{
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    // A leading stretch pushes the buttons to the right, in the order they are added.
    row->addStretch();
    column->addLayout(row);
    return row;
}

QPushButton *ConfirmationSheet::addButton(QHBoxLayout *row, const QString &name, const QString &text, bool isDefault)
{
    auto *button = new QPushButton(text, m_content);
    button->setObjectName(name);
    // Push buttons in a dialog are auto-default, so Enter would press whichever one has the focus.
    // With that off, Enter goes to the button made with `isDefault`.
    button->setAutoDefault(false);
    button->setDefault(isDefault);
    row->addWidget(button);
    return button;
}
