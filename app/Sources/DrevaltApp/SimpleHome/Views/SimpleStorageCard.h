#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QDateTime>
#include <QList>
#include <QString>
#include <QWidget>

#include "Assistant/CareRecords.h"
#include "Charts/HistorySnapshot.h"

class ChartWindowBinding;
class HistoryStore;
class IntelligenceProvider;
class QLabel;
class QToolButton;
class QVariantAnimation;
class RuzodaDeviceCard;
class RuzodaManager;
class SimpleMiniTrend;

// The Home tab's storage card: the paired-device card, then how the free space of the Mac and
// of the drive moved over the recent history, with one sentence on the Mac's trend. Both trend
// charts share one zoom window. Each time it comes on screen it reloads the history and asks
// for the sentence afresh; it writes nothing.
class SimpleStorageCard final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SimpleStorageCard)

public:
    using Clock = std::function<QDateTime()>;
    using ProviderFactory = std::function<std::unique_ptr<IntelligenceProvider>()>;

    struct Services {
        // Null: the shared instances.
        HistoryStore *store = nullptr;
        RuzodaManager *ruzoda = nullptr;
        // Empty: the system clock, and makeIntelligenceProvider().
        Clock clock;
        ProviderFactory makeProvider;
    };

    static constexpr qint64 kRecentSeconds = 1'209'600;
    static constexpr qsizetype kFallbackSamples = 48;
    static constexpr int kEmptyHeight = 150;
    static constexpr int kChartHeight = 110;
    static constexpr int kSoleChartHeight = 190;
    static constexpr int kResetMilliseconds = 220;
    static constexpr int kFadeInMilliseconds = 400;
    static constexpr int kHoverMilliseconds = 280;

    explicit SimpleStorageCard(QWidget *parent = nullptr);
    explicit SimpleStorageCard(Services services, QWidget *parent = nullptr);
    ~SimpleStorageCard() override;

    // The samples shown, out of all (oldest first): those of the 14 days before `now` when
    // there are two or more, else the last 48.
    static QList<HistorySnapshot> recentSnapshots(const QList<HistorySnapshot> &all, const QDateTime &now);
    // The request of the sentence over `recent`: the Mac's first and last free space and the
    // whole days between them (at least 1); none for fewer than two samples.
    static std::optional<TrendFacts> trendFacts(const QList<HistorySnapshot> &recent);

    QList<HistorySnapshot> recentSnapshots() const;
    // Whether the newest sample of the whole history saw a drive.
    bool hasDrive() const;
    bool isZoomed() const;
    QString trendSentence() const;
    ChartWindowBinding &window() const;
    SimpleMiniTrend *macChart() const;
    SimpleMiniTrend *driveChart() const;
    RuzodaDeviceCard *deviceCard() const;

Q_SIGNALS:
    // The sentence was applied (possibly empty).
    void trendSentenceChanged(const QString &sentence);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void build();
    void refresh();
    void showZoom();
    void describeTrend(quint64 showing);
    // A new publication of the store while shown: the sentence is asked again when the facts it
    // summarises changed.
    void followHistory();
    void setTrendSentence(const QString &sentence);
    void animateHover(bool hovering);
    QDateTime now() const;

    Services m_services;
    HistoryStore *m_store = nullptr;
    ChartWindowBinding *m_window = nullptr;
    QString m_trendSentence;
    bool m_chartsShown = false;
    bool m_isHovering = false;
    double m_hoverLevel = 0;
    // Counts the card's appearances, so an answer for an earlier one is dropped.
    quint64 m_showing = 0;
    // The load of the current appearance has not finished: its own sentence comes then.
    bool m_loading = false;
    // What the sentence on screen (or on its way) summarises.
    std::optional<TrendFacts> m_describedFacts;

    RuzodaDeviceCard *m_deviceCard = nullptr;
    QToolButton *m_reset = nullptr;
    QLabel *m_sentence = nullptr;
    QWidget *m_empty = nullptr;
    QWidget *m_charts = nullptr;
    SimpleMiniTrend *m_macChart = nullptr;
    SimpleMiniTrend *m_driveChart = nullptr;
    QLabel *m_hint = nullptr;
    QVariantAnimation *m_hoverAnimation = nullptr;
};
