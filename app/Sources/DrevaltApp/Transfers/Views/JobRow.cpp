/*
 * Draws a job as a rounded card in an item view. content() turns the job into plain texts and
 * flags, route() shortens both paths to the width, and paint() draws the result from top to
 * bottom. sizeHint() adds up the same fonts and distances that paint() uses, so a change to one
 * needs the same change in the other.
 */
#include "Transfers/Views/JobRow.h"

#include <QDir>
#include <QPainter>
#include <QPainterPath>

#include "Inspector/Views/InspectorPalette.h"
#include "Platform/Views/SymbolImage.h"
#include "Transfers/JobListModel.h"
#include "Transfers/JobTexts.h"
#include "Transfers/Views/TransferStyle.h"

using namespace Qt::StringLiterals;

namespace
{

// Used for both measuring and drawing, so the row's height and its lines agree.
int jobRowLineHeight(const QFont &font)
{
    return QFontMetrics(font).height();
}

} // namespace

// Needs no widget or painter: the result depends on the job and the home path alone. The progress
// texts are filled in every state, and progressLines tells whether they are drawn.
JobRow::Content JobRow::content(const SyncJob &job, const QString &home)
{
    Content c;
    c.modeSymbol = JobTexts::modeSymbol(job.mode);
    c.modeLabel = JobTexts::modeLabel(job.mode);
    c.stateLabel = JobTexts::stateLabel(job.state());
    c.driveSymbol = job.state() == JobState::WaitingForDrive;
    c.source = JobTexts::homeRelativePath(job.source, home);
    c.destination = JobTexts::homeRelativePath(job.destination, home);
    c.progressLines = job.state() == JobState::Running || job.state() == JobState::Preparing;
    c.fraction = JobTexts::progressFraction(job.progress());
    c.byteText = JobTexts::byteText(job.progress());
    c.speedText = JobTexts::speedText(job.progress());
    return c;
}

std::pair<QString, QString> JobRow::route(const Content &content, int width)
{
    const QFontMetrics pathMetrics(TransferStyle::monospaced(11));
    const int arrowWidth = QFontMetrics(TransferStyle::sized(11)).horizontalAdvance(u"→"_s);
    // Takes off the padding, the leading symbol (9) with its gap (6), the arrow and the gaps
    // around it (2 * 6), then halves the rest. For a width of 400 and an arrow of 10 that is 343 /
    // 2 = 171 for each path. A very narrow row gives 0, not a negative width.
    const int each = std::max(0, (width - 2 * kPadding - 9 - 6 - arrowWidth - 12) / 2);
    return { pathMetrics.elidedText(content.source, Qt::ElideMiddle, each),
        pathMetrics.elidedText(content.destination, Qt::ElideMiddle, each) };
}

JobRow::JobRow(QObject *parent)
    : QStyledItemDelegate(parent)
{
}

// Only stores the id. No repaint is requested here, so the tint changes when the rows are next
// painted.
void JobRow::setSelectedJob(const std::optional<QUuid> &id)
{
    m_selected = id;
}

QSize JobRow::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto *job = index.data(JobListModel::JobRole).value<SyncJob *>();
    int height = 2 * kPadding + jobRowLineHeight(TransferStyle::sized(12, QFont::Medium)) + kGap
        + jobRowLineHeight(TransferStyle::monospaced(11));
    // The extra height is the gap, the bar (4), the space below it (2) and the line of figures.
    // With line heights 15, 14 and 11, a running row comes to 20 + 15 + 6 + 14 + 23 + 6 = 84, and
    // any other to 61.
    if (job && (job->state() == JobState::Running || job->state() == JobState::Preparing))
        height += kGap + 4 + 2 + jobRowLineHeight(TransferStyle::sized(9));
    return QSize(std::max(option.rect.width(), 300), height + kGap);
}

void JobRow::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto *job = index.data(JobListModel::JobRole).value<SyncJob *>();
    if (!job)
        return;
    // The view has to supply the widget in the option, as its palette is read below.
    const auto *widget = option.widget;
    const Content c = content(*job, QDir::homePath());
    const QColor tint = TransferStyle::stateColour(job->state(), widget);
    const QColor secondary = InspectorPalette::secondary(widget);
    const QColor text = widget->palette().color(QPalette::WindowText);
    const bool selected = m_selected && *m_selected == job->id;

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // The bottom kGap of the row stays unpainted and separates the cards. sizeHint() has added it.
    const QRect card = option.rect.adjusted(0, 0, 0, -kGap);
    QPainterPath shape;
    shape.addRoundedRect(card, 8, 8);
    painter->fillPath(shape,
        selected ? InspectorPalette::faded(InspectorPalette::accent(widget), 0.12) : widget->palette().color(QPalette::Base));

    // A cursor that moves down from line to line. Only its left, right, top and width count, so
    // its bottom is not inset.
    QRect line = card.adjusted(kPadding, kPadding, -kPadding, 0);
    // Kind and state.
    const QFont labelFont = TransferStyle::sized(12, QFont::Medium);
    const int first = jobRowLineHeight(labelFont);
    SymbolImage::paint(*painter, c.modeSymbol, QRectF(line.left(), line.top() + (first - 14) / 2.0, 14, 14), tint, tint);
    painter->setFont(labelFont);
    painter->setPen(text);
    painter->drawText(QRect(line.left() + 22, line.top(), line.width() / 2, first), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
        c.modeLabel);
    const QFont badgeFont = TransferStyle::sized(10, QFont::Medium);
    const QFontMetrics badgeMetrics(badgeFont);
    // The drive symbol takes 9 and a gap of 4. With 6 of padding at either end, a text 40 wide
    // makes a badge of 52, or 65 with the symbol.
    const int symbolWidth = c.driveSymbol ? 9 + 4 : 0;
    const int badgeWidth = badgeMetrics.horizontalAdvance(c.stateLabel) + symbolWidth + 12;
    const int badgeHeight = badgeMetrics.height() + 4;
    const QRect badge(line.right() - badgeWidth, line.top() + (first - badgeHeight) / 2, badgeWidth, badgeHeight);
    QPainterPath badgeShape;
    badgeShape.addRoundedRect(badge, 3, 3);
    painter->fillPath(badgeShape, InspectorPalette::faded(tint, 0.15));
    if (c.driveSymbol)
        SymbolImage::paint(*painter, u"externaldrive.badge.exclamationmark"_s,
            QRectF(badge.left() + 6, badge.center().y() - 4.5, 9, 9), tint, tint);
    painter->setFont(badgeFont);
    painter->setPen(tint);
    painter->drawText(badge.adjusted(6 + symbolWidth, 0, -6, 0), Qt::AlignCenter, c.stateLabel);

    // The route.
    line.translate(0, first + kGap);
    const QFont pathFont = TransferStyle::monospaced(11);
    const int routeHeight = jobRowLineHeight(pathFont);
    SymbolImage::paint(
        *painter, u"arrow.right"_s, QRectF(line.left(), line.top() + (routeHeight - 9) / 2.0, 9, 9), secondary, secondary);
    const QFont arrowFont = TransferStyle::sized(11);
    const int arrowWidth = QFontMetrics(arrowFont).horizontalAdvance(u"→"_s);
    const int pathsLeft = line.left() + 9 + 6;
    // Pass the full card width here, not that of the line: route() takes off the padding itself.
    const auto [from, to] = route(c, card.width());
    const QFontMetrics pathMetrics(pathFont);
    painter->setFont(pathFont);
    painter->setPen(text);
    const int fromWidth = pathMetrics.horizontalAdvance(from);
    painter->drawText(QRect(pathsLeft, line.top(), fromWidth + 1, routeHeight), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, from);
    painter->setFont(arrowFont);
    painter->setPen(secondary);
    // The arrow follows the end of the drawn source text, so a short source does not leave a hole
    // before it.
    const int arrowLeft = pathsLeft + fromWidth + 6;
    painter->drawText(QRect(arrowLeft, line.top(), arrowWidth, routeHeight), Qt::AlignVCenter | Qt::AlignLeft, u"→"_s);
    painter->setFont(pathFont);
    painter->setPen(text);
    // The width runs to the line's right edge. QRect::right() is the last pixel inside, so the gap
    // of 6 less that one pixel gives the 5.
    painter->drawText(QRect(arrowLeft + arrowWidth + 6, line.top(), line.right() - arrowLeft - arrowWidth - 5, routeHeight), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, to);

    // Progress while preparing or running.
    if (c.progressLines) {
        line.translate(0, routeHeight + kGap);
        const QRectF track(line.left(), line.top(), line.width(), 4);
        QPainterPath trackShape;
        trackShape.addRoundedRect(track, 2, 2);
        painter->fillPath(trackShape, InspectorPalette::faded(secondary, 0.2));
        // At 0 nothing is filled. Otherwise the filled part is a share of the track: 0.25 of 300
        // is 75.
        if (c.fraction > 0) {
            QPainterPath done;
            done.addRoundedRect(QRectF(track.left(), track.top(), track.width() * c.fraction, 4), 2, 2);
            painter->fillPath(done, tint);
        }
        const QFont small = TransferStyle::sized(9);
        // The 6 is the bar's 4 and the space of 2 that sizeHint() counts. Both texts share this
        // rectangle, one aligned left and the other right.
        const QRect figures(line.left(), line.top() + 6, line.width(), jobRowLineHeight(small));
        painter->setPen(secondary);
        painter->setFont(small);
        painter->drawText(figures, Qt::AlignVCenter | Qt::AlignLeft, c.byteText);
        QFont mono = TransferStyle::monospaced(9);
        painter->setFont(mono);
        painter->drawText(figures, Qt::AlignVCenter | Qt::AlignRight, c.speedText);
    }
    painter->restore();
}
