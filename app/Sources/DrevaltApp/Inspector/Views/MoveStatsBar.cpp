/*
 * Turns a copy progress record into a row of icon and text pairs over a thin progress bar.
 * setStats drives it: it keeps the record, drops the previous labels, builds new ones from texts()
 * and sets the bar, or hides the widget when there is no record. labelTexts() derives the same
 * strings again from the kept record.
 */
#include "Inspector/Views/MoveStatsBar.h"

#include <cmath>

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include "Inspector/SizeTexts.h"
#include "Inspector/Views/InspectorPalette.h"
#include "Platform/Views/MonospacedFont.h"
#include "Platform/Views/SymbolImage.h"

using namespace Qt::StringLiterals;

namespace
{

// Matched by index with the list from texts(), which holds at most four entries; a fifth text
// needs a fifth symbol here.
const QString kSymbols[] = { u"arrow.down.circle"_s, u"speedometer"_s, u"clock"_s, u"doc.on.doc"_s };

} // namespace

MoveStatsBar::MoveStatsBar(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"moveStatsBar"_s);
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(u"#moveStatsBar { background: "_s
        + InspectorPalette::css(InspectorPalette::faded(InspectorPalette::grey(), 0.06)) + u"; }"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 10, 16, 10);
    column->setSpacing(6);
    m_row = new QHBoxLayout;
    m_row->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_row);
    m_progress = new QProgressBar(this);
    m_progress->setRange(0, 1000);
    m_progress->setTextVisible(false);
    m_progress->setFixedHeight(6);
    column->addWidget(m_progress);
    hide();
}

QStringList MoveStatsBar::texts(const RsyncProgressInfo &stats)
{
    QString moved = formatBytes(stats.bytesTransferred);
    // The total is estimated from the share done: 50 MB at a fraction of 0.25 gives 200 MB. Below
    // one percent only the moved amount shows, which also keeps a zero fraction out of the
    // division.
    if (stats.fraction >= 0.01) {
        const double total = double(stats.bytesTransferred) / stats.fraction;
        moved += u" / "_s + formatBytes(qint64(std::trunc(total)));
    }
    QStringList out { moved,
        stats.bytesPerSecond < 1 ? u"—"_s : formatBytes(stats.bytesPerSecond) + u"/s"_s,
        u"ETA "_s + formatDuration(stats.etaSeconds) };
    if (stats.transferNumber && stats.toCheckTotal)
        out << QString::number(*stats.transferNumber) + u" of "_s + QString::number(*stats.toCheckTotal) + u" files"_s;
    return out;
}

void MoveStatsBar::setStats(const std::optional<RsyncProgressInfo> &stats)
{
    // isHidden() reads the widget's own flag, so this test works even before the parent dialog is
    // on screen.
    if (stats == m_stats && isHidden() == !stats.has_value())
        return;
    m_stats = stats;
    // Deleting the holder takes its icons, texts and layout with it and removes it from m_row.
    delete m_labels;
    m_labels = nullptr;
    if (!stats) {
        hide();
        return;
    }
    const QStringList labels = texts(*stats);
    m_labels = new QWidget(this);
    auto *row = new QHBoxLayout(m_labels);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);
    m_row->addWidget(m_labels);
    QFont mono = monospacedFont();
    mono.setPointSizeF(font().pointSizeF());
    for (qsizetype i = 0; i < labels.size(); ++i) {
        auto *pair = new QHBoxLayout;
        pair->setSpacing(4);
        pair->addWidget(InspectorPalette::symbolLabel(kSymbols[i], 12, InspectorPalette::secondary(this), m_labels));
        auto *text = new QLabel(labels.at(i), m_labels);
        text->setObjectName(u"statsLabel"_s);
        text->setFont(mono);
        pair->addWidget(text);
        row->addLayout(pair);
    }
    row->addStretch(1);
    // A NaN or infinite fraction counts as no progress; 0.4567 becomes 456 on the bar's scale.
    const double fraction = std::isfinite(stats->fraction) ? std::clamp(stats->fraction, 0.0, 1.0) : 0.0;
    m_progress->setValue(int(fraction * 1000));
    show();
}

QStringList MoveStatsBar::labelTexts() const
{
    return m_stats ? texts(*m_stats) : QStringList();
}

int MoveStatsBar::progressValue() const
{
    return m_progress->value();
}
