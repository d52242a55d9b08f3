#pragma once

#include <QImage>
#include <QLinearGradient>
#include <QPointer>
#include <QWidget>

#include "Service/ServiceStatus.h"
#include "SimpleHome/HomeScreen.h"

class AskBar;
class CardInfoBubble;
class ConversationPanel;
class HomeHeaderRow;
class HomeHost;
class NotificationBubble;
class QBoxLayout;
class SimpleSmartCareSheet;
class StatusModel;
class SuggestionGrid;

// The simple window's Home tab: the sections in their fixed order over the screen's state,
// the care sheet, and the notification and information bubbles in one overlay that takes
// clicks only on a bubble. Built by the simple window with its status model and itself as the
// host of the tool windows it opens.
class SimpleHomeView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SimpleHomeView)

public:
    // Null services are the process's shared instances.
    SimpleHomeView(StatusModel *statusModel, HomeHost &host, HomeScreen::Services services = {}, QWidget *parent = nullptr);
    ~SimpleHomeView() override;

    HomeScreen &screen() const;
    StatusModel *statusModel() const;
    // The care sheet while it is on screen.
    SimpleSmartCareSheet *careSheet() const;

    // Which sections the status shows: the drive card unless a marked drive is known, the
    // paused card for a paused, mounted, marked drive.
    static bool showsDriveSetupCard(const std::optional<ServiceStatus> &status);
    static bool showsPausedCard(const std::optional<ServiceStatus> &status);

    // The product's icon, which the simple window shows: the bundle's master art, else the
    // application's icon; made once for the process.
    static const QImage &appIconImage();

    // The assistant's gradient over `box`, top leading to bottom trailing, wherever the screen
    // stands for the on-device model.
    static QLinearGradient intelligenceGradient(const QRectF &box);

protected:
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void build();
    void showSections();
    void takeCardHeights();
    // The tab is never shorter than its sections need at its width: a frame too short for all
    // of them cuts the last at the window's bottom rather than laying one over another.
    void keepSectionsWhole();
    void placeBubbles();
    // The shown card's information bubble over its info button; false without one.
    bool placeInfoBubble();
    void presentSheet(HomeScreen::SheetOpening opening);
    QWidget *sheetParent();

    QPointer<StatusModel> m_statusModel;
    // Read before the services move into the screen.
    RuzodaManager *m_ruzoda = nullptr;
    HomeScreen *m_screen = nullptr;
    HomeHeaderRow *m_header = nullptr;
    AskBar *m_askBar = nullptr;
    QWidget *m_conversation = nullptr;
    QWidget *m_driveCard = nullptr;
    QWidget *m_pausedCard = nullptr;
    QWidget *m_cardsRow = nullptr;
    QWidget *m_careCard = nullptr;
    QWidget *m_storageCard = nullptr;
    QWidget *m_suggestions = nullptr;
    SuggestionGrid *m_grid = nullptr;
    QWidget *m_overlay = nullptr;
    NotificationBubble *m_notificationBubble = nullptr;
    CardInfoBubble *m_infoBubble = nullptr;
    QBoxLayout *m_body = nullptr;
    QPointer<SimpleSmartCareSheet> m_sheet;
};
