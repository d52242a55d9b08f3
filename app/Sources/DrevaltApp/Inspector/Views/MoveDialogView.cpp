/*
 * Mirrors a move's model in a dialog: every changed signal runs refresh, which reads the model
 * again and updates titles, marks, buttons, statistics and log. The model is not owned and is held
 * through a QPointer, so it may be destroyed while the dialog is open; the last contents then stay
 * on screen. State is computed from the model on request and not stored. Only m_shownLog is
 * remembered between refreshes, to tell which part of the output is new.
 */
#include "Inspector/Views/MoveDialogView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTextCursor>
#include <QVBoxLayout>

#include "Inspector/MoveDialogModel.h"
#include "Inspector/Views/ActivityIndicator.h"
#include "Inspector/Views/InspectorPalette.h"
#include "Inspector/Views/MoveStatsBar.h"
#include "Platform/Views/MonospacedFont.h"
#include "Platform/Views/SymbolImage.h"

using namespace Qt::StringLiterals;

MoveDialogView::MoveDialogView(MoveDialogModel &model, const Texts &texts, QWidget *parent)
    : QDialog(parent)
    , m_model(&model)
    , m_texts(texts)
{
    setWindowModality(Qt::WindowModal);
    setMinimumSize(600, 380);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(16, 16, 16, 16);
    header->setSpacing(10);
    m_mark = new QStackedWidget(this);
    m_mark->setFixedSize(22, 22);
    // The order of insertion matters: refresh selects page 0, the spinner, while running and page
    // 1, the finished mark, afterwards.
    m_mark->addWidget(new ActivityIndicator(18, m_mark));
    m_doneMark = new QLabel(m_mark);
    m_mark->addWidget(m_doneMark);
    header->addWidget(m_mark);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(1);
    m_title = new QLabel(this);
    m_title->setFont(InspectorPalette::font(this, 1, QFont::DemiBold));
    m_subtitle = new QLabel(this);
    m_subtitle->setFont(InspectorPalette::font(this, -1));
    m_subtitle->setStyleSheet(u"color: "_s + InspectorPalette::css(InspectorPalette::secondary(this)));
    titles->addWidget(m_title);
    titles->addWidget(m_subtitle);
    header->addLayout(titles);
    header->addStretch(1);
    column->addLayout(header);
    column->addWidget(InspectorPalette::separatorLine(this));

    m_stats = new MoveStatsBar(this);
    column->addWidget(m_stats);

    m_log = new QPlainTextEdit(this);
    m_log->setReadOnly(true);
    m_log->setFrameShape(QFrame::NoFrame);
    m_log->setMinimumHeight(240);
    m_log->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_log->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_log->document()->setDocumentMargin(12);
    QFont mono = monospacedFont();
    mono.setPointSizeF(font().pointSizeF() - 1);
    m_log->setFont(mono);
    column->addWidget(m_log, 1);
    column->addWidget(InspectorPalette::separatorLine(this));

    auto *footer = new QHBoxLayout;
    footer->setContentsMargins(12, 12, 12, 12);
    m_cancel = new QPushButton(u"Cancel"_s, this);
    // Keeps Return on the Hide/Close button even when Cancel has the focus.
    m_cancel->setAutoDefault(false);
    m_cancel->setFlat(true);
    m_result = new QLabel(this);
    m_result->setFont(InspectorPalette::font(this, -1));
    m_result->setStyleSheet(u"color: "_s + InspectorPalette::css(InspectorPalette::secondary(this)));
    m_result->setWordWrap(true);
    m_dismiss = new QPushButton(this);
    m_dismiss->setDefault(true);
    footer->addWidget(m_cancel);
    footer->addWidget(m_result, 1);
    footer->addStretch(0);
    footer->addWidget(m_dismiss);
    column->addLayout(footer);
    resize(640, 460);

    // The model may be gone by the time of the click, in which case there is nothing to cancel.
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (m_model)
            m_model->cancel();
    });
    // The dialog does not hide itself; whoever receives the signal decides that.
    connect(m_dismiss, &QPushButton::clicked, this, &MoveDialogView::closeRequested);
    connect(m_model, &MoveDialogModel::changed, this, &MoveDialogView::refresh);
    // Fills the widgets from the model's present state, since changed may not fire again for a
    // move that has already finished.
    refresh();
}

MoveDialogModel *MoveDialogView::model() const
{
    return m_model;
}

// A destroyed model counts as NotCompleted, since no result can be read from it. Otherwise a
// running model gives Running, and a finished one gives Succeeded only for exit code 0.
MoveDialogView::State MoveDialogView::state() const
{
    if (!m_model || m_model->isRunning())
        return m_model ? State::Running : State::NotCompleted;
    return m_model->finishedExitCode() == 0 ? State::Succeeded : State::NotCompleted;
}

QString MoveDialogView::title() const
{
    return m_title->text();
}

QString MoveDialogView::subtitle() const
{
    return m_subtitle->text();
}

QString MoveDialogView::resultLine() const
{
    // The label holds text even while the move runs, so its hidden flag decides, which also works
    // before the dialog is shown.
    return m_result->isHidden() ? QString() : m_result->text();
}

QPlainTextEdit *MoveDialogView::log() const
{
    return m_log;
}

MoveStatsBar *MoveDialogView::statsBar() const
{
    return m_stats;
}

QPushButton *MoveDialogView::cancelButton() const
{
    return m_cancel;
}

QPushButton *MoveDialogView::dismissButton() const
{
    return m_dismiss;
}

void MoveDialogView::reject()
{
    // Escape hides (or closes) the dialog like its button; the move goes on.
    Q_EMIT closeRequested();
}

void MoveDialogView::refresh()
{
    if (!m_model)
        return;
    const State now = state();
    m_subtitle->setText(m_model->subtitle());
    m_mark->setCurrentIndex(now == State::Running ? 0 : 1);
    // The mark is drawn only once there is a result, at the screen's pixel ratio so that it stays
    // sharp.
    if (now != State::Running) {
        const bool ok = now == State::Succeeded;
        m_doneMark->setPixmap(SymbolImage::pixmap(ok ? u"checkmark.seal.fill"_s : u"exclamationmark.triangle.fill"_s,
            QSize(20, 20),
            ok ? InspectorPalette::green() : InspectorPalette::red(),
            devicePixelRatioF()));
    }
    m_title->setText(now == State::Running ? m_texts.runningTitle
            : now == State::Succeeded      ? m_texts.succeededTitle
                                           : m_texts.failedTitle);
    m_cancel->setVisible(now == State::Running);
    m_result->setVisible(now != State::Running);
    // A failure has two wordings: once cleanup was reached the source may be partly changed, so
    // the plain failure line would no longer be true.
    m_result->setText(now == State::Succeeded ? m_texts.succeededLine
            : m_model->cleanupReached()       ? m_texts.partlyLinkedLine
                                              : m_texts.failedLine);
    m_dismiss->setText(now == State::Running ? u"Hide"_s : u"Close"_s);
    m_stats->setStats(m_model->stats());

    // The log grows at its end: what is new is added where the user cannot see it move.
    const QString &output = m_model->output();
    QScrollBar *bar = m_log->verticalScrollBar();
    // Read before the text changes, because replacing the text resets the scroll bar.
    const int position = bar->value();
    // If "ab" is shown and the output is now "abcd", only "cd" is inserted. The empty case is
    // excluded because every string starts with an empty one; the first output therefore goes
    // through setPlainText, as does output that no longer continues the shown text.
    if (output.startsWith(m_shownLog) && !m_shownLog.isEmpty()) {
        // A separate cursor appends without replacing the document, so a selection made earlier in
        // the log survives.
        QTextCursor end(m_log->document());
        end.movePosition(QTextCursor::End);
        end.insertText(output.mid(m_shownLog.size()));
    } else if (output != m_shownLog) {
        m_log->setPlainText(output);
    }
    m_shownLog = output;
    // Restores the reading position; the scroll bar limits the value to its range if the new text
    // is shorter.
    bar->setValue(position);
}
