/*
 * Builds a card for one job entirely in its constructor, from the job, its status and the time
 * handed in. The fixed parts come first, then the optional ones, and the constructor returns early
 * when the job has no details or the card is closed. After that the card never updates itself: its
 * buttons only emit signals carrying the job kind, and a changed job or disclosure needs a new
 * card. Only the kind, the status colour and the attention flag outlive construction, the last two
 * for painting the background.
 */
#include "Inspector/Views/JobInsightCardView.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include "Inspector/Views/InspectorPalette.h"
#include "Platform/Views/SymbolImage.h"

using namespace Qt::StringLiterals;

namespace
{

// Plain text is forced so that job names, summaries and messages containing "<" or "&" appear as
// written instead of being read as markup. The object name lets a label be found among the card's
// children.
QLabel *textLabel(const QString &text, const QFont &font, const QColor &colour, QWidget *parent, const QString &name)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setObjectName(name);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

} // namespace

QColor JobInsightCardView::statusColour(JobInsights::Status status, const QWidget *widget)
{
    switch (status) {
    case JobInsights::Status::Working:
        return InspectorPalette::blue();
    case JobInsights::Status::NeedsAttention:
        return InspectorPalette::red();
    case JobInsights::Status::Attention:
        return InspectorPalette::amber(widget);
    case JobInsights::Status::Healthy:
        return InspectorPalette::green();
    // Ready shares the grey below the switch, which also gives the function a result after every
    // path.
    case JobInsights::Status::Ready:
        break;
    }
    return InspectorPalette::grey();
}

// The tint's colour comes from the status, but whether the card is tinted at all comes from the
// job itself, so the two are stored separately.
JobInsightCardView::JobInsightCardView(
    const BackgroundJob &job, JobInsights::Status status, bool expanded, const QDateTime &now, QWidget *parent)
    : QWidget(parent)
    , m_kind(job.kind)
    , m_statusColour(statusColour(status, this))
    , m_needsAttention(JobInsights::needsAttention(job))
{
    setObjectName(u"card-"_s + rawValue(job.kind));
    const QColor primary = palette().color(QPalette::WindowText);
    const QColor secondary = InspectorPalette::secondary(this);
    const QColor accent = InspectorPalette::accent(this);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(6);

    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    QLabel *kindSymbol = InspectorPalette::symbolLabel(symbolName(job.kind), 16, secondary, this);
    // A fixed width, slightly more than the 16-pixel symbol, makes the titles of stacked cards
    // start at the same place.
    kindSymbol->setFixedWidth(18);
    titleRow->addWidget(kindSymbol);
    titleRow->addWidget(
        textLabel(title(job.kind), InspectorPalette::font(this, 0, QFont::DemiBold), primary, this, u"title"_s));
    auto *badge = new QLabel(this);
    badge->setObjectName(u"statusBadge"_s);
    badge->setFont(InspectorPalette::font(this, -2, QFont::DemiBold));
    badge->setText(u"● "_s + JobInsights::statusWord(status));
    // Gives assistive tools the status word alone, without the dot drawn before it.
    badge->setAccessibleName(JobInsights::statusWord(status));
    // The same colour serves twice: in full for the text and at 0.15 of its opacity for the pill
    // behind it, so a working job gets blue on "rgba(0, 122, 255, 0.150)".
    badge->setStyleSheet(u"QLabel { color: %1; background: %2; border-radius: 8px; padding: 2px 7px; }"_s.arg(
        InspectorPalette::css(m_statusColour), InspectorPalette::css(InspectorPalette::faded(m_statusColour, 0.15))));
    titleRow->addWidget(badge);
    titleRow->addStretch(1);
    titleRow->addWidget(
        textLabel(JobInsights::lastRunText(job, now), InspectorPalette::font(this, -2), secondary, this, u"lastRun"_s));
    column->addLayout(titleRow);

    QLabel *description =
        textLabel(detail(job.kind), InspectorPalette::font(this, -1), secondary, this, u"description"_s);
    description->setWordWrap(true);
    column->addWidget(description);
    auto *scheduleRow = new QHBoxLayout;
    scheduleRow->setSpacing(6);
    scheduleRow->addWidget(InspectorPalette::symbolLabel(u"clock"_s, 10, secondary, this));
    scheduleRow->addWidget(
        textLabel(cadence(job.kind), InspectorPalette::font(this, -2), secondary, this, u"schedule"_s));
    scheduleRow->addStretch(1);
    column->addLayout(scheduleRow);

    // A job that has not run yet gets no counts line.
    if (job.totalRuns >= 1)
        column->addWidget(
            textLabel(JobInsights::countsText(job), InspectorPalette::font(this, -2), secondary, this, u"counts"_s));
    // The summary is optional, so it is tested before it is read; an empty one adds no blank
    // label.
    if (job.lastSummary && !job.lastSummary->isEmpty()) {
        QLabel *summary = textLabel(*job.lastSummary, InspectorPalette::font(this, -1), primary, this, u"summary"_s);
        summary->setWordWrap(true);
        column->addWidget(summary);
    }
    // Without details there is nothing to open, so the card ends here with no button, whatever
    // `expanded` says.
    if (!JobInsights::hasDetails(job))
        return;

    auto *details = new QPushButton(SymbolImage::icon(expanded ? u"chevron.down"_s : u"chevron.right"_s, accent),
        JobInsights::detailsLabel(job),
        this);
    details->setObjectName(u"detailsButton"_s);
    details->setFlat(true);
    details->setCursor(Qt::PointingHandCursor);
    details->setIconSize(QSize(9, 9));
    details->setFont(InspectorPalette::font(this, -2, QFont::Medium));
    details->setStyleSheet(u"QPushButton { color: %1; border: none; padding: 2px 0 0 0; text-align: left; }"_s.arg(
        InspectorPalette::css(accent)));
    // The card does not open itself; it asks, and the receiver decides and builds a card in the
    // new state.
    connect(details, &QPushButton::clicked, this, [this] { Q_EMIT toggleRequested(m_kind); });
    column->addWidget(details, 0, Qt::AlignLeft);
    // The button above is needed in both states, as it also closes the card; only what follows
    // depends on being open.
    if (!expanded)
        return;

    auto *more = new QVBoxLayout;
    more->setContentsMargins(0, 4, 0, 0);
    more->setSpacing(8);
    const QStringList sentences = JobInsights::narrativeSentences(job);
    if (!sentences.isEmpty()) {
        auto *sentenceColumn = new QVBoxLayout;
        sentenceColumn->setSpacing(4);
        for (const QString &sentence : sentences) {
            auto *row = new QHBoxLayout;
            row->setSpacing(5);
            // Aligned to the top so the symbol stays beside the first line when a long sentence
            // wraps.
            row->addWidget(InspectorPalette::symbolLabel(u"lightbulb"_s, 10, secondary, this), 0, Qt::AlignTop);
            QLabel *text = textLabel(sentence, InspectorPalette::font(this, -1), secondary, this, u"sentence"_s);
            text->setWordWrap(true);
            row->addWidget(text, 1);
            sentenceColumn->addLayout(row);
        }
        more->addLayout(sentenceColumn);
    }
    for (const BackgroundIssue &issue : JobInsights::orderedIssues(job))
        more->addWidget(issueRow(issue, now));
    column->addLayout(more);
}

JobKind JobInsightCardView::kind() const
{
    return m_kind;
}

// Builds one recurring problem as a tinted box: item name, repeat count, time last seen and
// dismiss button on top, the message below. The name and the count are left out when they have
// nothing to tell.
QWidget *JobInsightCardView::issueRow(const BackgroundIssue &issue, const QDateTime &now)
{
    const QColor secondary = InspectorPalette::secondary(this);
    auto *row = new QFrame(this);
    row->setObjectName(u"issueRow"_s);
    // Keeps the issue's identity on the row itself, where it can be read back as a dynamic
    // property.
    row->setProperty("signature", issue.signature);
    // The selector names this frame because QLabel is a QFrame too: a bare QFrame rule would also
    // give each label in the row its own tinted background.
    row->setStyleSheet(u"QFrame#issueRow { background: %1; border-radius: 6px; }"_s.arg(
        InspectorPalette::css(InspectorPalette::faded(InspectorPalette::orange(), 0.09))));
    auto *column = new QVBoxLayout(row);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(4);
    auto *top = new QHBoxLayout;
    top->setSpacing(6);
    if (issue.itemName) {
        QLabel *name = textLabel(QString(),
            InspectorPalette::font(this, -2, QFont::Medium),
            palette().color(QPalette::WindowText),
            row,
            u"itemName"_s);
        // Set after the label exists, because the cut is measured with the label's own font. Names
        // wider than 260 pixels lose their middle, which keeps both the beginning and the ending
        // readable; the tooltip holds the full name.
        name->setText(name->fontMetrics().elidedText(*issue.itemName, Qt::ElideMiddle, 260));
        name->setToolTip(*issue.itemName);
        top->addWidget(name);
    }
    // A single occurrence needs no badge; three show as "×3".
    if (issue.count >= 2) {
        QLabel *count = textLabel(u"×"_s + QString::number(issue.count),
            InspectorPalette::font(this, -2, QFont::DemiBold),
            secondary,
            row,
            u"countBadge"_s);
        count->setStyleSheet(u"QLabel { background: %1; border-radius: 7px; padding: 1px 5px; }"_s.arg(
            InspectorPalette::css(InspectorPalette::faded(secondary, 0.15))));
        top->addWidget(count);
    }
    top->addStretch(1);
    top->addWidget(textLabel(
        JobInsights::lastSeenText(issue, now), InspectorPalette::font(this, -2), secondary, row, u"lastSeen"_s));
    auto *dismiss =
        new QPushButton(SymbolImage::icon(u"xmark.circle.fill"_s, InspectorPalette::grey()), QString(), row);
    dismiss->setObjectName(u"dismissButton"_s);
    dismiss->setFlat(true);
    dismiss->setAccessibleName(u"Dismiss this notice"_s);
    dismiss->setToolTip(u"Dismiss this notice. Your files aren't affected."_s);
    dismiss->setCursor(Qt::PointingHandCursor);
    // Copied for the handler, which runs long after the `issue` reference has gone out of scope.
    const QString signature = issue.signature;
    connect(dismiss, &QPushButton::clicked, this, [this, signature] { Q_EMIT dismissRequested(m_kind, signature); });
    top->addWidget(dismiss);
    column->addLayout(top);
    QLabel *message = textLabel(issue.message, font(), palette().color(QPalette::WindowText), row, u"issueMessage"_s);
    message->setWordWrap(true);
    message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(message);
    return row;
}

void JobInsightCardView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The 1-pixel pen is centred on the path, so half a pixel is taken off each side to keep the
    // outline inside the widget. A card 300 wide is outlined from 0.5 to 299.5.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    const QColor fill =
        m_needsAttention ? InspectorPalette::faded(m_statusColour, 0.07) : palette().color(QPalette::Base);
    // The outline is stronger than the fill, 0.22 against 0.07, so the card's edge stands out from
    // its own tint. The neutral outline fades an already translucent colour: 0.6 × 0.12 = 0.072.
    const QColor stroke = m_needsAttention ? InspectorPalette::faded(m_statusColour, 0.22)
                                           : InspectorPalette::faded(InspectorPalette::secondary(this), 0.12);
    // Filled before it is stroked, or the fill would cover the inner half of the outline.
    painter.fillPath(shape, fill);
    painter.setPen(QPen(stroke, 1));
    painter.drawPath(shape);
}
