/*
 * Shows snapshot counts on a one-row card and passes a button click on as a signal; the card opens
 * nothing itself. The constructor builds the labels and the button, then calls setSummary with no
 * values to put the card in its waiting state. Later setSummary calls replace the whole rich text,
 * and summaryText derives its plain form from that same label, so no second copy of the counts is
 * kept.
 */
#include "Inspector/Views/LocalSnapshotsCardView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include "Inspector/Views/InspectorPalette.h"
#include "Platform/Views/SymbolImage.h"

using namespace Qt::StringLiterals;

LocalSnapshotsCardView::LocalSnapshotsCardView(QWidget *parent)
    : QWidget(parent)
{
    const QColor accent = InspectorPalette::accent(this);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 9, 16, 9);
    row->setSpacing(12);
    row->addWidget(InspectorPalette::symbolLabel(u"clock.arrow.circlepath"_s, 18, accent, this));

    auto *texts = new QVBoxLayout;
    texts->setSpacing(1);
    auto *title = new QLabel(u"Local snapshots"_s, this);
    title->setFont(InspectorPalette::font(this, 0.5, QFont::DemiBold));
    m_summary = new QLabel(this);
    m_summary->setTextFormat(Qt::RichText);
    const QFont small = InspectorPalette::font(this, -1);
    m_summary->setFont(small);
    texts->addWidget(title);
    texts->addWidget(m_summary);
    row->addLayout(texts);
    row->addStretch(1);

    m_open =
        new QPushButton(SymbolImage::icon(u"externaldrive.badge.timemachine"_s, accent), u"Local Snapshots"_s, this);
    m_open->setFlat(true);
    m_open->setCursor(Qt::PointingHandCursor);
    m_open->setFont(small);
    m_open->setToolTip(u"Open the Local Snapshots screen to review and reclaim them"_s);
    m_open->setStyleSheet(
        u"QPushButton { color: %1; background: %2; border: none; border-radius: 7px; padding: 5px 10px; }"_s.arg(
            InspectorPalette::css(accent), InspectorPalette::css(InspectorPalette::faded(accent, 0.12))));
    connect(m_open, &QPushButton::clicked, this, &LocalSnapshotsCardView::openLocalSnapshotsClicked);
    row->addWidget(m_open);
    // Has to follow the creation of m_summary, which setSummary writes to without a check.
    setSummary(std::nullopt, std::nullopt);
}

// Without a summary, purgeable is ignored and the waiting text returns, even if counts were shown
// before.
void LocalSnapshotsCardView::setSummary(
    const std::optional<SnapshotSummary> &summary, const std::optional<QString> &purgeable)
{
    const QString secondary = InspectorPalette::css(InspectorPalette::secondary(this));
    if (!summary) {
        m_summary->setText(u"<span style=\"color:%1\">Checking…</span>"_s.arg(secondary));
        return;
    }
    // Rich text collapses ordinary runs of spaces, so the non-breaking ones keep the gap around
    // the dot.
    const QString separator = u" <span style=\"color:%1\">&nbsp;·&nbsp;</span> "_s.arg(
        InspectorPalette::css(InspectorPalette::faded(InspectorPalette::secondary(this), 0.6)));
    // Counts of 5, 3 and 2 read "5 total · 3 backed up · 2 pending backup".
    QStringList parts { QString::number(summary->total) + u" total"_s,
        QString::number(summary->backedUp) + u" backed up"_s,
        QString::number(summary->pending) + u" pending backup"_s };
    // The label renders rich text, so the caller's string is escaped to keep a "<" or "&" in it
    // from being read as markup.
    if (purgeable)
        parts << purgeable->toHtmlEscaped() + u" used"_s;
    m_summary->setText(u"<span style=\"color:%1\">"_s.arg(secondary) + parts.join(separator) + u"</span>"_s);
}

QString LocalSnapshotsCardView::summaryText() const
{
    // Tags go first, then each "&nbsp;" becomes a space, and simplified() reduces the doubled
    // spaces around a dot to one.
    QString plain = m_summary->text();
    plain.remove(QRegularExpression(u"<[^>]*>"_s));
    plain.replace(u"&nbsp;"_s, u" "_s);
    return plain.simplified();
}

QPushButton *LocalSnapshotsCardView::openButton() const
{
    return m_open;
}
