#include "AppsWindow/Views/MoveQueueBanner.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include "AppRelocation/AppRelocatorEngine.h"
#include "AppsWindow/MoveQueueRules.h"
#include "Drives/Views/DrivesStyle.h"
#include "Inspector/Views/InspectorPalette.h"
#include "Foundation/Views/Spinner.h"

using namespace Qt::StringLiterals;

MoveQueueBanner::MoveQueueBanner(AppRelocatorEngine &engine, Tapped tapped, Action viewDetails, QWidget *parent)
    : QWidget(parent)
    , m_engine(engine)
    , m_tapped(std::move(tapped))
    , m_band(new QWidget(this))
{
    setObjectName(u"moveQueueBanner"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_band->setObjectName(u"moveQueueBand"_s);
    m_band->setAttribute(Qt::WA_StyledBackground);
    column->addWidget(m_band);
    column->addWidget(InspectorPalette::separatorLine(this));

    const QColor text = palette().color(QPalette::WindowText);
    const QColor secondary = InspectorPalette::secondary(this);
    const QFont caption = InspectorPalette::font(this, -1.5);
    auto *row = new QHBoxLayout(m_band);
    row->setContentsMargins(14, 8, 14, 8);
    row->setSpacing(10);

    m_progress = new QWidget(m_band);
    auto *progressRow = new QHBoxLayout(m_progress);
    progressRow->setContentsMargins(0, 0, 0, 0);
    progressRow->setSpacing(10);
    m_spinner = new Spinner(16, m_progress);
    progressRow->addWidget(m_spinner);
    auto *lines = new QVBoxLayout;
    lines->setSpacing(2);
    const QFont titleFont = InspectorPalette::font(this, -1, QFont::DemiBold);
    m_title = DrivesStyle::text({}, titleFont, text, m_progress);
    m_title->setObjectName(u"moveQueueTitle"_s);
    lines->addWidget(m_title);
    auto *counterRow = new QHBoxLayout;
    counterRow->setSpacing(6);
    m_counter = DrivesStyle::text({}, caption, secondary, m_progress);
    m_failedCount = DrivesStyle::text({}, caption, InspectorPalette::red(), m_progress);
    counterRow->addWidget(m_counter);
    counterRow->addWidget(m_failedCount);
    counterRow->addStretch();
    lines->addLayout(counterRow);
    progressRow->addLayout(lines);
    row->addWidget(m_progress);

    m_failure = new QWidget(m_band);
    auto *failureRow = new QHBoxLayout(m_failure);
    failureRow->setContentsMargins(0, 0, 0, 0);
    failureRow->setSpacing(10);
    failureRow->addWidget(
        InspectorPalette::symbolLabel(u"exclamationmark.triangle.fill"_s, 16, InspectorPalette::red(), m_failure));
    auto *failureLines = new QVBoxLayout;
    failureLines->setSpacing(2);
    m_summary = DrivesStyle::text({}, titleFont, text, m_failure);
    m_summary->setObjectName(u"moveQueueSummary"_s);
    failureLines->addWidget(m_summary);
    m_hint = DrivesStyle::text(QString::fromUtf16(MoveQueueRules::kFailureHint), caption, secondary, m_failure);
    failureLines->addWidget(m_hint);
    failureRow->addLayout(failureLines);
    row->addWidget(m_failure);

    row->addStretch(1);
    const QFont percentFont = InspectorPalette::font(this, -2, QFont::Medium);
    m_percent = DrivesStyle::text({}, percentFont, secondary, m_band);
    m_percent->setObjectName(u"moveQueuePercent"_s);
    row->addWidget(m_percent);
    m_viewDetails = new QPushButton(QString::fromUtf16(MoveQueueRules::kViewDetails), m_band);
    m_viewDetails->setObjectName(u"moveQueueViewDetails"_s);
    m_viewDetails->setFlat(true);
    m_viewDetails->setAutoDefault(false);
    m_viewDetails->setFont(caption);
    m_viewDetails->setCursor(Qt::PointingHandCursor);
    connect(m_viewDetails, &QPushButton::clicked, this, [viewDetails = std::move(viewDetails)] { viewDetails(); });
    row->addWidget(m_viewDetails);

    for (auto signal : { &AppRelocatorEngine::currentJobChanged, &AppRelocatorEngine::queueChanged,
             &AppRelocatorEngine::batchChanged })
        connect(&m_engine, signal, this, &MoveQueueBanner::refresh);
    refresh();
}

void MoveQueueBanner::refresh()
{
    using namespace MoveQueueRules;
    const bool busy = m_engine.isBusy();
    const int total = m_engine.batchTotal();
    const int done = m_engine.batchDone();
    const int failed = m_engine.batchFailed();
    m_drawnBusy = busy;
    m_drawnFailed = failed;
    setVisible(showsBanner(busy, failed));

    QString fill = u"transparent"_s;
    switch (bannerTone(busy, failed)) {
    case BannerTone::Busy:
        fill = InspectorPalette::css(InspectorPalette::faded(InspectorPalette::blue(), 0.07));
        break;
    case BannerTone::Failed:
        fill = InspectorPalette::css(InspectorPalette::faded(InspectorPalette::red(), 0.07));
        break;
    case BannerTone::Clear:
        break;
    }
    m_band->setStyleSheet(u"#moveQueueBand { background: %1; }"_s.arg(fill));

    m_progress->setVisible(busy);
    m_title->setText(currentMoveTitle(m_engine));
    m_counter->setText(batchCounterText(total, done));
    const std::optional<QString> failedText = batchFailedText(failed);
    m_failedCount->setText(failedText.value_or(QString()));
    m_failedCount->setVisible(failedText.has_value());

    m_failure->setVisible(!busy && failed > 0);
    m_summary->setText(batchFailureSummary(failed, total, done));

    const std::optional<QString> percent = batchPercentText(busy, total, done);
    m_percent->setText(percent.value_or(QString()));
    m_percent->setVisible(percent.has_value());
    m_viewDetails->setVisible(showsViewDetails(busy, total, failed));
}

void MoveQueueBanner::mouseReleaseEvent(QMouseEvent *event)
{
    QWidget::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && m_tapped)
        m_tapped(m_drawnBusy, m_drawnFailed);
}
