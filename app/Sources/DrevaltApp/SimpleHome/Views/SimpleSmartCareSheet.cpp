/*
 * Shows a smart care run from the request for consent to its result, while the work itself stays
 * with SmartCareRunner. As long as m_confirming is set, the sheet lists the steps of its own plan;
 * runPressed() hands those to the runner and clears the flag, after which the runner's steps,
 * index and stage are shown. The connected runner signals all lead to showState(), which works out
 * the texts, rows and buttons afresh, so it does not matter which signal comes first.
 */
#include "SimpleHome/Views/SimpleSmartCareSheet.h"

#include <algorithm>

#include <QFont>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QVBoxLayout>

#include "Platform/Formatters.h"
#include "Platform/Views/SymbolImage.h"
#include "SimpleHome/SmartCareRunner.h"

using namespace Qt::StringLiterals;

namespace
{

using Stage = SmartCareRunner::Stage;

const QColor kBlue(0x0a, 0x84, 0xff);
const QColor kGreen(0x30, 0xb0, 0x50);
const QColor kSecondary(0x80, 0x80, 0x85);
constexpr int kRowIcon = 18;

// Sizes in pixels, as the sheet's fixed frame is measured.
QLabel *label(const QString &text, int pixelSize, QFont::Weight weight, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    QFont font = l->font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    l->setFont(font);
    return l;
}

// Gives a complete style declaration, closed by a semicolon, so that more can be appended as the
// tag below does. With kSecondary and 0.6 it reads "color: rgba(128, 128, 133, 0.6);".
QString colour(const QColor &c, double alpha = 1.0)
{
    return u"color: rgba(%1, %2, %3, %4);"_s.arg(c.red()).arg(c.green()).arg(c.blue()).arg(alpha);
}

} // namespace

// The order here is that of the rows on screen, not of the run: showState() looks each step up in
// the current list. A listed step missing from this table gets no row but still counts in the
// total.
const std::array<std::pair<CareStep, QString>, 6> &SimpleSmartCareSheet::displayedSteps()
{
    static const std::array<std::pair<CareStep, QString>, 6> rows { {
        { CareStep::run(SimpleActionID::FreeUpSpace), u"Tidy large folders & clear caches"_s },
        { CareStep::reclaim(ReclaimCategory::Devcaches), u"Clear developer & package caches"_s },
        { CareStep::reclaim(ReclaimCategory::Syslog), u"Clear system & log clutter"_s },
        { CareStep::reclaim(ReclaimCategory::Trash), u"Empty old Trash items"_s },
        { CareStep::run(SimpleActionID::ReclaimSnapshots), u"Reclaim old local backups"_s },
        { CareStep::run(SimpleActionID::OptimizeCloud), u"Keep cloud files online-only"_s },
    } };
    return rows;
}

// A request to confirm while the runner is busy turns into following the run already under way,
// since a second one could not be started from here.
SimpleSmartCareSheet::SimpleSmartCareSheet(SmartPlan plan, SmartCareRunner &runner, Opening opening, QWidget *parent)
    : QDialog(parent)
    , m_plan(std::move(plan))
    , m_runner(&runner)
    , m_confirming(opening == Opening::Confirm && !runner.isBusy())
{
    setWindowTitle(u"Quillo"_s);
    setWindowModality(Qt::WindowModal);
    setFixedSize(kWidth, kHeight);
    // showState() writes into the widgets, so they are built before it is connected or called.
    build();
    for (auto signal : { &SmartCareRunner::stageChanged,
             &SmartCareRunner::stepsChanged,
             &SmartCareRunner::stepIndexChanged,
             &SmartCareRunner::freedBytesChanged,
             &SmartCareRunner::careSummaryChanged })
        connect(&runner, signal, this, &SimpleSmartCareSheet::showState);
    showState();
}

SimpleSmartCareSheet::~SimpleSmartCareSheet() = default;

// Creates the widgets for all stages at once and leaves their texts empty where they vary. Which
// of them show is decided in showState() alone.
void SimpleSmartCareSheet::build()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(22, 22, 22, 22);
    layout->setSpacing(18);

    auto *header = new QHBoxLayout;
    header->setSpacing(12);
    auto *icon = new QLabel(this);
    icon->setFixedSize(46, 46);
    icon->setAlignment(Qt::AlignCenter);
    icon->setPixmap(SymbolImage::pixmap(u"sparkles"_s, QSize(24, 24), kBlue, devicePixelRatioF()));
    icon->setStyleSheet(u"background: rgba(10, 132, 255, 0.16); border-radius: 12px;"_s);
    header->addWidget(icon);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(label(u"Quillo"_s, 20, QFont::Bold, this));
    m_stageLine = label(QString(), 12, QFont::Normal, this);
    m_stageLine->setObjectName(u"stageLine"_s);
    m_stageLine->setStyleSheet(colour(kSecondary));
    titles->addWidget(m_stageLine);
    header->addLayout(titles);
    header->addStretch();
    layout->addLayout(header);

    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setStyleSheet(colour(kSecondary, 0.3));
    layout->addWidget(divider);

    // The part between the divider and the buttons is a widget of its own so that the result can
    // fade in without the header and the footer.
    m_body = new QWidget(this);
    auto *body = new QVBoxLayout(m_body);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(12);
    m_doneLabel = label(u"Done"_s, 20, QFont::Bold, m_body);
    m_doneLabel->setStyleSheet(colour(kGreen));
    body->addWidget(m_doneLabel);
    m_resultText = label(QString(), 13, QFont::Normal, m_body);
    m_resultText->setObjectName(u"resultText"_s);
    m_resultText->setWordWrap(true);
    body->addWidget(m_resultText);
    m_bar = new QProgressBar(m_body);
    m_bar->setTextVisible(false);
    m_bar->setFixedHeight(6);
    m_bar->setStyleSheet(u"QProgressBar { background: rgba(128,128,133,0.2); border: none; border-radius: 3px; }"
                         u"QProgressBar::chunk { background: rgb(10,132,255); border-radius: 3px; }"_s);
    body->addWidget(m_bar);
    auto *rows = new QVBoxLayout;
    rows->setSpacing(9);
    // The rows stay blank until setRow() fills them; their number and order must match
    // displayedSteps(), which is read by the same index.
    for (Row &row : m_rows) {
        auto *line = new QHBoxLayout;
        line->setSpacing(10);
        row.icon = new QLabel(m_body);
        row.icon->setFixedSize(kRowIcon, kRowIcon);
        line->addWidget(row.icon);
        row.title = label(QString(), 13, QFont::Normal, m_body);
        line->addWidget(row.title);
        row.tag = label(u"Not needed"_s, 11, QFont::Medium, m_body);
        row.tag->setStyleSheet(
            colour(kSecondary, 0.6) + u"background: rgba(128,128,133,0.06); border-radius: 7px; padding: 1px 6px;"_s);
        line->addWidget(row.tag);
        line->addStretch();
        rows->addLayout(line);
    }
    body->addLayout(rows);
    m_progressLine = label(QString(), 12, QFont::Normal, m_body);
    m_progressLine->setObjectName(u"progressLine"_s);
    m_progressLine->setWordWrap(true);
    m_progressLine->setStyleSheet(colour(kSecondary));
    body->addWidget(m_progressLine);
    body->addStretch();
    layout->addWidget(m_body, 1);

    auto *footer = new QHBoxLayout;
    footer->addStretch();
    m_close = new QPushButton(u"Close"_s, this);
    // In a dialog, push buttons are auto-default unless told otherwise, and the focused one would
    // then answer Return. With this off on all three, showState() alone chooses the default.
    m_close->setAutoDefault(false);
    m_run = new QPushButton(u"Run Quillo"_s, this);
    m_run->setAutoDefault(false);
    m_done = new QPushButton(u"Done"_s, this);
    m_done->setAutoDefault(false);
    footer->addWidget(m_close);
    footer->addWidget(m_run);
    footer->addWidget(m_done);
    layout->addLayout(footer);
    // Closing only closes: the run belongs to the runner.
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_done, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_run, &QPushButton::clicked, this, &SimpleSmartCareSheet::runPressed);
}

// The runner is asked again because it may have become busy since the sheet opened; the press then
// does nothing. A second press after a start finds m_confirming cleared.
void SimpleSmartCareSheet::runPressed()
{
    if (!m_runner || !m_confirming || m_runner->isBusy())
        return;
    m_runner->start(m_plan.steps);
    // Only now does the sheet follow the runner: start() announces the new steps while the
    // stage is still the last run's, and a sheet following then would take that for this
    // run's result.
    m_confirming = false;
    Q_EMIT runStarted();
    // Whatever start() signalled was still drawn as the confirming view, so the runner's state is
    // read once more.
    showState();
}

// The state is one of "not needed", "done" and "current"; any other text gets the look of
// "pending". The word is kept in the row, where rowStates() reads it.
void SimpleSmartCareSheet::setRow(Row &row, const QString &title, const QString &state)
{
    row.state = state;
    row.title->setText(title);
    QFont font = row.title->font();
    font.setWeight(state == u"current"_s ? QFont::DemiBold : QFont::Normal);
    row.title->setFont(font);
    row.tag->setVisible(state == u"not needed"_s);
    const qreal ratio = devicePixelRatioF();
    const QSize size(kRowIcon, kRowIcon);
    if (state == u"not needed"_s) {
        row.icon->setPixmap(SymbolImage::pixmap(u"minus.circle"_s, size, QColor(128, 128, 133, 92), ratio));
        row.title->setStyleSheet(colour(kSecondary, 0.6));
    } else if (state == u"done"_s) {
        row.icon->setPixmap(SymbolImage::pixmap(u"checkmark.circle.fill"_s, size, kGreen, ratio));
        // An empty sheet removes the grey left by an earlier state, returning the title to the
        // normal text colour.
        row.title->setStyleSheet(QString());
    } else if (state == u"current"_s) {
        row.icon->setPixmap(SymbolImage::pixmap(u"arrow.clockwise"_s, size, kBlue, ratio));
        row.title->setStyleSheet(QString());
    } else {
        row.icon->setPixmap(SymbolImage::pixmap(u"circle"_s, size, QColor(128, 128, 133, 115), ratio));
        row.title->setStyleSheet(colour(kSecondary));
    }
}

// Redraws everything from the runner's present values, so calling it twice gives the same picture.
// Only the result's fade remembers that it has happened.
void SimpleSmartCareSheet::showState()
{
    if (!m_runner)
        return;
    const Stage stage = m_runner->stage();
    // The stage may still be Done from an earlier run while the user is being asked about a new
    // one, so it counts only after confirming.
    const bool done = !m_confirming && stage == Stage::Done;
    const std::vector<CareStep> &listed = m_confirming ? m_plan.steps : m_runner->steps();
    const int total = static_cast<int>(listed.size());

    if (m_confirming)
        m_stageLine->setText(u"Ready when you are"_s);
    else if (stage == Stage::Idle)
        m_stageLine->setText(u"Getting started\u2026"_s);
    else if (stage == Stage::Reviewing)
        m_stageLine->setText(u"Reviewing and optimising the plan\u2026"_s);
    else if (stage == Stage::Running)
        m_stageLine->setText(u"Tidying up your Mac\u2026"_s);
    else
        m_stageLine->setText(u"All done"_s);

    // With a maximum of 0 a QProgressBar turns into a busy indicator, hence at least 1 for an
    // empty list. The maximum goes in first because a value beyond the old one would be ignored.
    m_bar->setMaximum(std::max(total, 1));
    // The index is capped for the same reason: 3 steps and an index of 5 set the bar to 3.
    m_bar->setValue(m_confirming || stage == Stage::Reviewing ? 0 : std::min(m_runner->stepIndex(), std::max(total, 1)));
    // The last of these texts counts from one and stops at the total: with 4 steps, index 1 reads
    // "Step 2 of 4" and index 4 still reads "Step 4 of 4".
    if (m_confirming)
        m_progressLine->setText(
            u"Nothing has changed yet. Running Quillo deletes these for good: caches and log clutter, Trash items "
            u"older than 30 days and old local snapshots."_s);
    else if (stage == Stage::Reviewing)
        m_progressLine->setText(u"Reviewing and optimising the plan \u2014 nothing changed yet."_s);
    else
        m_progressLine->setText(u"Step %1 of %2 \u00b7 you can close this \u2014 it keeps working."_s
                                    .arg(std::min(m_runner->stepIndex() + 1, total))
                                    .arg(total));

    const auto &shown = displayedSteps();
    for (std::size_t r = 0; r < shown.size(); ++r) {
        const auto at = std::find(listed.begin(), listed.end(), shown[r].first);
        QString state;
        // Tested before the stage, so a step that was not in the list stays "not needed" even when
        // the run is done.
        if (at == listed.end()) {
            state = u"not needed"_s;
        } else if (done) {
            // Once the run is done, listed steps are ticked regardless of where the index stopped.
            state = u"done"_s;
        } else if (m_confirming || stage == Stage::Idle || stage == Stage::Reviewing) {
            state = u"pending"_s;
        } else {
            // The position in the running list, not the row number. A step in the fourth row that
            // is second in the list has i = 1, so it is current while the index is 1 and done from
            // 2 on.
            const int i = static_cast<int>(at - listed.begin());
            state = i < m_runner->stepIndex() ? u"done"_s : i == m_runner->stepIndex() ? u"current"_s : u"pending"_s;
        }
        setRow(m_rows[r], shown[r].second, state);
    }

    m_doneLabel->setVisible(done);
    m_resultText->setVisible(done);
    m_bar->setVisible(!done);
    m_progressLine->setVisible(!done);
    if (done) {
        // The runner's own summary wins over the texts made here. Without one, zero or fewer bytes
        // freed get a sentence without a figure.
        if (!m_runner->careSummary().isEmpty())
            m_resultText->setText(m_runner->careSummary());
        else if (m_runner->freedBytes() <= 0)
            m_resultText->setText(u"Your Mac is tidy \u2014 there wasn't much to clear right now."_s);
        else
            m_resultText->setText(u"Freed about "_s + Formatters::sharedByteCountFormatter().string(m_runner->freedBytes())
                + u" and tidied up. Your files are safe \u2014 anything moved still opens normally."_s);
        if (!m_resultShown) {
            // The result fades in once; shown again later it is there at once.
            m_resultShown = true;
            auto *effect = new QGraphicsOpacityEffect(m_body);
            effect->setOpacity(0);
            m_body->setGraphicsEffect(effect);
            auto *fade = new QPropertyAnimation(effect, "opacity", effect);
            fade->setDuration(kFadeMs);
            fade->setStartValue(0.0);
            fade->setEndValue(1.0);
            fade->setEasingCurve(QEasingCurve::OutCubic);
            connect(fade, &QPropertyAnimation::finished, m_body, [this] { m_body->setGraphicsEffect(nullptr); });
            fade->start();
        }
    }

    // Asking shows Close and "Run Quillo", a run in progress shows Close alone, and a finished one
    // shows Done alone.
    m_close->setVisible(!done);
    m_run->setVisible(m_confirming);
    m_done->setVisible(done);
    // Return answers only the default button: "Run Quillo" while asking, "Done" once done.
    m_run->setDefault(m_confirming);
    m_done->setDefault(done);
}

bool SimpleSmartCareSheet::isConfirming() const
{
    return m_confirming;
}

QString SimpleSmartCareSheet::stageLine() const
{
    return m_stageLine->text();
}

// isHidden() tells whether showState() hid the label, not whether the dialog is on screen, so this
// also works before the sheet is opened. It is empty once the run is done.
QString SimpleSmartCareSheet::progressLine() const
{
    return m_progressLine->isHidden() ? QString() : m_progressLine->text();
}

// The counterpart of progressLine(): empty until the run is done.
QString SimpleSmartCareSheet::resultText() const
{
    return m_resultText->isHidden() ? QString() : m_resultText->text();
}

// Joins the buttons in their order on screen, such as "Close | Run Quillo" while asking.
QString SimpleSmartCareSheet::buttonText() const
{
    QStringList shown;
    for (const QPushButton *button : { m_close, m_run, m_done }) {
        if (!button->isHidden())
            shown << button->text();
    }
    return shown.join(u" | "_s);
}

int SimpleSmartCareSheet::progressValue() const
{
    return m_bar->value();
}

// At least 1, even for an empty list of steps.
int SimpleSmartCareSheet::progressMaximum() const
{
    return m_bar->maximum();
}

// One word for each row, in the order of displayedSteps().
QStringList SimpleSmartCareSheet::rowStates() const
{
    QStringList states;
    for (const Row &row : m_rows)
        states << row.state;
    return states;
}

// Turns true as the fade begins, not when it ends, and stays so for the sheet's lifetime.
bool SimpleSmartCareSheet::resultShown() const
{
    return m_resultShown;
}
