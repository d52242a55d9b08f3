#pragma once

#include <memory>

#include <QPointer>
#include <QWidget>

class ActivityPill;
class CareNoteView;
class ElidedLabel;
class FullDiskAccessCard;
class HomeScreen;
class IntelligenceProvider;
class QLabel;
class StatusModel;
class StorageGauge;

// What the Home tab's care card holds: Quillo's header and the plan's sentence, the activity
// line, the care note (or the Full Disk Access card while access is missing), and the hero
// row with the schedule tiles, the two storage gauges, the safety line and the care button.
class CareCardContent final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CareCardContent)

public:
    CareCardContent(HomeScreen &screen, StatusModel *statusModel, QWidget *parent = nullptr);
    ~CareCardContent() override;

    ActivityPill *activityPill() const;
    // The sentence as composed, before any rewording.
    const QString &composedSentence() const;

private:
    QWidget *buildHeroRow();
    void showPlan();
    void showActivity();
    void showNote();
    void showGauges();
    void rewordLater(const QString &sentence, bool busy);

    HomeScreen &m_screen;
    QPointer<StatusModel> m_statusModel;
    ElidedLabel *m_title = nullptr;
    QLabel *m_tagline = nullptr;
    ActivityPill *m_pill = nullptr;
    QWidget *m_noteRow = nullptr;
    CareNoteView *m_note = nullptr;
    FullDiskAccessCard *m_accessCard = nullptr;
    QWidget *m_accessSpace = nullptr;
    StorageGauge *m_macGauge = nullptr;
    StorageGauge *m_driveGauge = nullptr;
    QString m_sentence;
    // The rewording asked for the sentence now shown; an answer for an older one is dropped.
    QString m_rewordingFor;
    std::shared_ptr<IntelligenceProvider> m_rewordingProvider;
};
