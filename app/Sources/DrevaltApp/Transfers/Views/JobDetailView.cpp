/*
 * Shows one job in a scrolling pane and passes its commands to the manager. The constructor builds
 * every widget once through the build methods, which also fill the lookup maps for buttons and
 * fields. render() and renderLog() then only update those widgets, first from the constructor and
 * later on the job's signals. Building must therefore come before rendering.
 */
#include "Transfers/Views/JobDetailView.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include "Inspector/Views/InspectorPalette.h"
#include "Platform/Formatters.h"
#include "Transfers/JobTexts.h"
#include "Transfers/SyncManager.h"
#include "Transfers/Views/TransferStyle.h"

using namespace Qt::StringLiterals;

namespace
{

// The commands of the header in their order: title, symbol, the states that offer it.
struct DetailCommand {
    // The title is also the key of the button in m_buttons.
    const char16_t *title;
    const char16_t *symbol;
    // An initializer_list does not own its elements. Here they live as long as the table, because
    // its entries are initialised in place at namespace scope.
    std::initializer_list<JobState> states;
};

// buildHeader() looks the buttons up by these titles as literals, so a title changed here must
// change there too: operator[] on a missing key gives a null button. The table order is the order
// on screen. A waiting job, for example, shows Cancel and then Check drive, while a state that no
// entry lists shows no button.
const DetailCommand kDetailCommands[] = {
    { u"Pause", u"pause.fill", { JobState::Running } },
    { u"Resume", u"play.fill", { JobState::Paused } },
    { u"Cancel", u"xmark", { JobState::Running, JobState::Queued, JobState::Paused, JobState::WaitingForDrive } },
    { u"Check drive", u"arrow.clockwise.icloud", { JobState::WaitingForDrive } },
    { u"Remove", u"trash", { JobState::Completed, JobState::Failed, JobState::Canceled } },
};

QString detailDate(const QDateTime &time)
{
    return Formatters::dateTimeFormatter(DateTimeFormatter::Style::Medium, DateTimeFormatter::Style::Medium)
        .string(time);
}

} // namespace

// The view shares ownership of the job, so the raw pointer used in the connections stays valid
// while the view exists. The manager is only referenced and must outlive the view.
JobDetailView::JobDetailView(std::shared_ptr<SyncJob> job, SyncManager &manager, QWidget *parent)
    : QScrollArea(parent)
    , m_job(std::move(job))
    , m_manager(manager)
{
    setObjectName(u"jobDetail"_s);
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // With the bar always present, the width left for the content does not change when the log or
    // error box makes the pane taller than its window.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setMinimumWidth(360);
    auto *content = new QWidget(this);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(14);
    column->addWidget(buildHeader(content));
    column->addWidget(buildCard(content));
    column->addWidget(buildLog(content));
    // The stretch takes the spare height, so the sections stay together at the top.
    column->addStretch(1);
    setWidget(content);

    connect(m_job.get(), &SyncJob::stateChanged, this, &JobDetailView::render);
    connect(m_job.get(), &SyncJob::progressChanged, this, &JobDetailView::render);
    // The log has its own slot, so a progress step does not set the whole log text again.
    connect(m_job.get(), &SyncJob::logChanged, this, &JobDetailView::renderLog);
    render();
    renderLog();
}

const std::shared_ptr<SyncJob> &JobDetailView::job() const
{
    return m_job;
}

QStringList JobDetailView::commands() const
{
    QStringList shown;
    for (const DetailCommand &command : kDetailCommands) {
        const QString title = QString::fromUtf16(command.title);
        // isHidden() reports the button's own flag. isVisible() would also be false whenever the
        // pane itself is not on screen, and the list would come out empty.
        if (!m_buttons[title]->isHidden())
            shown << title;
    }
    return shown;
}

// Creates a button for every command, whatever the job's state. render() decides which of them are
// seen.
QWidget *JobDetailView::buildHeader(QWidget *parent)
{
    auto *header = new QWidget(parent);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->addWidget(InspectorPalette::symbolLabel(JobTexts::modeSymbol(m_job->mode), 22, InspectorPalette::accent(this), header));
    auto *titles = new QVBoxLayout;
    titles->setSpacing(1);
    QLabel *mode = TransferStyle::plainLabel(JobTexts::modeLabel(m_job->mode), header);
    mode->setFont(InspectorPalette::font(this, 3, QFont::Medium));
    titles->addWidget(mode);
    m_created = TransferStyle::plainLabel({}, header);
    m_created->setObjectName(u"created"_s);
    m_created->setFont(TransferStyle::caption(this));
    m_created->setStyleSheet(u"color: %1"_s.arg(InspectorPalette::css(InspectorPalette::secondary(this))));
    titles->addWidget(m_created);
    row->addLayout(titles);
    row->addStretch(1);
    for (const DetailCommand &command : kDetailCommands) {
        const QString title = QString::fromUtf16(command.title);
        QPushButton *button = TransferStyle::symbolButton(title, QString::fromUtf16(command.symbol), header);
        row->addWidget(button);
        m_buttons[title] = button;
    }
    m_buttons[u"Check drive"_s]->setToolTip(
        u"Re-test whether the external drive is now reachable. Normally this happens automatically on mount."_s);
    connect(m_buttons[u"Pause"_s], &QPushButton::clicked, this, [this] { m_manager.pause(*m_job); });
    connect(m_buttons[u"Resume"_s], &QPushButton::clicked, this, [this] { m_manager.resume(*m_job); });
    connect(m_buttons[u"Cancel"_s], &QPushButton::clicked, this, [this] { m_manager.cancel(*m_job); });
    // Unlike the other commands this one passes no job: the check is the manager's, not tied to
    // the job shown.
    connect(m_buttons[u"Check drive"_s], &QPushButton::clicked, this, [this] { m_manager.recheckDrive(); });
    connect(m_buttons[u"Remove"_s], &QPushButton::clicked, this, &JobDetailView::remove);
    return header;
}

// Adds a row with a fixed-width name and a value to the card, and returns the value label so that
// the caller can fill it. Both labels are stored under the name, because render() has to hide the
// name together with its value.
QLabel *JobDetailView::addField(QWidget *card, const QString &name, bool monospaced)
{
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    QLabel *label = TransferStyle::plainLabel(name, card);
    label->setFont(TransferStyle::caption(this));
    label->setFixedWidth(90);
    label->setStyleSheet(u"color: %1"_s.arg(InspectorPalette::css(InspectorPalette::secondary(this))));
    row->addWidget(label, 0, Qt::AlignTop);
    QLabel *value = TransferStyle::plainLabel({}, card);
    value->setObjectName(u"field."_s + name);
    value->setFont(monospaced ? TransferStyle::monospaced(12) : TransferStyle::callout(this));
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    value->setWordWrap(true);
    // Allows two lines of text and 2 pixels to spare: with a line spacing of 15 the limit is 32.
    // The full text stays in the label even when a long path needs more room.
    value->setMaximumHeight(2 * value->fontMetrics().lineSpacing() + 2);
    row->addWidget(value, 1);
    // The cast is unchecked, so the card must already have a QVBoxLayout, which buildCard()
    // installs before its first field.
    static_cast<QVBoxLayout *>(card->layout())->addLayout(row);
    m_fields[name] = value;
    m_fieldNames[name] = label;
    return value;
}

// Builds fields, error box and progress section in the order they appear. render() shows and hides
// the last two separately.
QWidget *JobDetailView::buildCard(QWidget *parent)
{
    auto *card = new QFrame(parent);
    card->setObjectName(u"detailsCard"_s);
    card->setStyleSheet(u"QFrame#detailsCard { background: %1; border-radius: 10px; }"_s.arg(
        palette().color(QPalette::Base).name()));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(8);
    // Source, destination and mode are written once here and not touched by render(). The four
    // fields after them start empty and are filled there.
    addField(card, u"Source"_s, true)->setText(m_job->source);
    addField(card, u"Destination"_s, true)->setText(m_job->destination);
    addField(card, u"Mode"_s, false)->setText(JobTexts::modeLabel(m_job->mode));
    addField(card, u"Bandwidth"_s, false);
    addField(card, u"Transfers"_s, false);
    addField(card, u"Started"_s, false);
    addField(card, u"Ended"_s, false);

    m_error = TransferStyle::plainLabel({}, card);
    m_error->setObjectName(u"errorBox"_s);
    m_error->setFont(TransferStyle::monospaced(11));
    m_error->setWordWrap(true);
    m_error->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_error->setStyleSheet(u"QLabel { color: %1; background: %2; border-radius: 6px; padding: 8px; }"_s.arg(
        InspectorPalette::red().name(), InspectorPalette::css(InspectorPalette::faded(InspectorPalette::red(), 0.08))));
    column->addWidget(m_error);

    m_progress = new QWidget(card);
    m_progress->setObjectName(u"progressSection"_s);
    auto *progress = new QVBoxLayout(m_progress);
    progress->setContentsMargins(0, 0, 0, 0);
    progress->setSpacing(6);
    QFrame *divider = InspectorPalette::separatorLine(m_progress);
    progress->addSpacing(4);
    progress->addWidget(divider);
    progress->addSpacing(4);
    m_bar = new QProgressBar(m_progress);
    // A thousand steps let the bar move by tenths of a percent.
    m_bar->setRange(0, 1000);
    m_bar->setTextVisible(false);
    m_bar->setMaximumHeight(8);
    progress->addWidget(m_bar);
    auto *figures = new QHBoxLayout;
    const QString secondary = u"color: %1"_s.arg(InspectorPalette::css(InspectorPalette::secondary(this)));
    // The loop goes over the addresses of the members, so it both creates the labels and assigns
    // them.
    for (QLabel **label : { &m_bytes, &m_files, &m_speed }) {
        *label = TransferStyle::plainLabel({}, m_progress);
        (*label)->setFont(TransferStyle::monospaced(11));
        (*label)->setStyleSheet(secondary);
        // A stretch before every label but the first spreads the three out: bytes at the left,
        // files between, speed at the right.
        if (label != &m_bytes)
            figures->addStretch(1);
        figures->addWidget(*label);
    }
    m_bytes->setObjectName(u"bytes"_s);
    m_files->setObjectName(u"files"_s);
    m_speed->setObjectName(u"speed"_s);
    progress->addLayout(figures);
    m_current = TransferStyle::plainLabel({}, m_progress);
    m_current->setObjectName(u"currentFile"_s);
    m_current->setFont(TransferStyle::monospaced(10));
    m_current->setStyleSheet(secondary);
    progress->addWidget(m_current);
    column->addWidget(m_progress);
    return card;
}

// The title and the text share one section widget, so renderLog() can hide both at once when there
// is nothing to show.
QWidget *JobDetailView::buildLog(QWidget *parent)
{
    m_logSection = new QWidget(parent);
    m_logSection->setObjectName(u"logSection"_s);
    auto *column = new QVBoxLayout(m_logSection);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    QLabel *title = TransferStyle::plainLabel(u"Log"_s, m_logSection);
    title->setFont(TransferStyle::caption(this));
    title->setStyleSheet(u"color: %1"_s.arg(InspectorPalette::css(InspectorPalette::secondary(this))));
    column->addWidget(title);
    m_log = new QPlainTextEdit(m_logSection);
    m_log->setObjectName(u"log"_s);
    m_log->setReadOnly(true);
    m_log->setFont(TransferStyle::monospaced(10));
    m_log->setMaximumHeight(220);
    m_log->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_log->document()->setDocumentMargin(10);
    column->addWidget(m_log);
    return m_logSection;
}

// Brings everything but the log up to date from the job's present values. It keeps no state of its
// own between calls, so it may run any number of times and in any job state.
void JobDetailView::render()
{
    const SyncJob &job = *m_job;
    const JobState state = job.state();
    // Named presentation in whole words: "now", "yesterday", "5 minutes ago".
    RelativeDateFormatter relative;
    relative.unitsStyle = RelativeDateFormatter::UnitsStyle::Full;
    relative.dateTimeStyle = RelativeDateFormatter::DateTimeStyle::Named;
    // The text is relative to the current time, so it is worked out again on each call.
    m_created->setText(u"Created "_s + relative.localizedString(job.createdAt, QDateTime::currentDateTimeUtc()));
    for (const DetailCommand &command : kDetailCommands) {
        const bool offered = std::find(command.states.begin(), command.states.end(), state) != command.states.end();
        m_buttons[QString::fromUtf16(command.title)]->setHidden(!offered);
    }
    // A missing limit and an empty one are treated alike, and both read "Unlimited".
    const QString bandwidth = job.bandwidthLimit.value_or(QString());
    m_fields[u"Bandwidth"_s]->setText(bandwidth.isEmpty() ? u"Unlimited"_s : bandwidth);
    m_fields[u"Transfers"_s]->setText(QString::number(job.transfers) + u" parallel"_s);
    // The table holds pointers to the job's optionals, so in the loop *date is the optional and
    // **date the time in it. A date not yet set hides its whole row.
    const std::pair<const char16_t *, const std::optional<QDateTime> *> dates[] = { { u"Started", &job.startedAt },
        { u"Ended", &job.completedAt } };
    for (const auto &[name, date] : dates) {
        const QString key = QString::fromUtf16(name);
        m_fields[key]->setText(*date ? detailDate(**date) : QString());
        m_fields[key]->setVisible(date->has_value());
        m_fieldNames[key]->setVisible(date->has_value());
    }
    // The message alone decides whether the box is seen, not the job's state.
    m_error->setVisible(job.errorMessage.has_value());
    m_error->setText(job.errorMessage.value_or(QString()));
    // A completed job keeps its final figures on view. In the other states the section is hidden
    // and its labels are left as they were.
    const bool progress = state == JobState::Running || state == JobState::Completed;
    m_progress->setVisible(progress);
    if (progress) {
        const JobProgress &p = job.progress();
        // The fraction is scaled to the bar's range and cut to a whole step: 0.4567 becomes 456.
        m_bar->setValue(int(JobTexts::progressFraction(p) * 1000));
        m_bytes->setText(JobTexts::byteText(p));
        m_files->setText(JobTexts::fileText(p));
        const QString eta = JobTexts::etaText(p);
        // The remaining time is added only when there is one, so no trailing space is left without
        // it.
        m_speed->setText(eta.isEmpty() ? JobTexts::speedText(p) : JobTexts::speedText(p) + u' ' + eta);
        m_current->setVisible(p.currentFile.has_value());
        // The label does not wrap, so the path is shortened to the room inside the margins of
        // content (16) and card (14) on both sides. A viewport of 500 leaves 440. The floor of 200
        // keeps the text readable when the viewport is narrow or not yet laid out.
        if (p.currentFile)
            m_current->setText(m_current->fontMetrics().elidedText(
                u"Current: "_s + *p.currentFile, Qt::ElideMiddle, std::max(200, viewport()->width() - 2 * (16 + 14))));
    }
}

// Replaces the whole text on every change of the log, and hides the section while the log is
// empty.
void JobDetailView::renderLog()
{
    const QStringList &log = m_job->log();
    m_logSection->setVisible(!log.isEmpty());
    QScrollBar *bar = m_log->verticalScrollBar();
    // setPlainText() moves the view back to the top, so the position is read before and put back
    // after. If the new text is shorter, the scroll bar limits the value to its range.
    const int kept = bar->value();
    m_log->setPlainText(JobTexts::logTail(log));
    bar->setValue(kept);
}

// Works on a copy of the manager's list and hands it back whole. Jobs are matched by id, not by
// pointer, and without a match the list goes back unchanged. save() comes after setJobs(), so it
// runs when the job is already out of the list.
void JobDetailView::remove()
{
    SyncManager::JobList jobs = m_manager.jobs();
    jobs.removeIf([this](const std::shared_ptr<SyncJob> &listed) { return listed->id == m_job->id; });
    m_manager.setJobs(jobs);
    m_manager.save();
}
