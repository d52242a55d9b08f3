#pragma once

#include <functional>

#include <QPointer>
#include <QWidget>

#include "TwoPane/TwoPaneWindowModel.h"

class AnchoredPopover;
class PopoverButton;
class QLabel;
class QPushButton;
class QToolButton;
class TwoPaneMoveButton;
class QVBoxLayout;
class TwoPaneLiveLogsPopover;
class TwoPaneManifestsPopover;
class TwoPaneRecentPairsPopover;
class TwoPaneTierSettingsPopover;
class TwoPanePaneView;

// The two-pane ("Tier") window's content: the toolbar, the rsync and pair-scope banners, the
// two panes with the middle column between them, and the footer toast. It draws its
// TwoPaneWindowModel: its own, or one that outlives it, which a window that makes its view anew
// hands each new view.
class TwoPaneWindowView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TwoPaneWindowView)

public:
    // `openRemotesWindow` and `openTransfersWindow` are the delegate's openers of the cloud
    // accounts window and of the Transfers window.
    explicit TwoPaneWindowView(std::function<void()> openRemotesWindow,
        QWidget *parent = nullptr,
        std::function<void()> openTransfersWindow = {});
    // On a model that outlives the view: a view made anew on it shows the folders, selections,
    // pairing and toolbar state the user left, listed afresh, and asks for folders over itself.
    explicit TwoPaneWindowView(TwoPaneWindowModel &model, QWidget *parent = nullptr);

    TwoPaneWindowModel &model() const;
    TwoPanePaneView *pane(TwoPaneWindowModel::Side side) const;
    // The live log popup once the toolbar's button opened it.
    TwoPaneLiveLogsPopover *liveLogsPopover() const;
    // The toolbar's other popovers while they are open.
    TwoPaneRecentPairsPopover *recentPairsPopover() const;
    TwoPaneTierSettingsPopover *tierSettingsPopover() const;
    TwoPaneManifestsPopover *manifestsPopover() const;

    static constexpr QSize kMinimumSize { 960, 540 };

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *makeToolbar();
    QWidget *makeRsyncBanner();
    QWidget *makePairScopeBanner();
    QWidget *makeMiddleColumn();
    QWidget *makeToolRow(QWidget *parent);
    void refresh();
    void refreshPairingPanel();
    void refreshMiddleControls();
    void showReplaceAlertIfRequested();
    void showSendHereSheetIfRequested();
    void showLiveLogsIfAsked();
    void showDeleteGuardIfRequested();
    // Opens or closes each anchored popover as its flag says.
    void syncPopovers();
    void syncPopover(bool *flag, QPointer<AnchoredPopover> &popover, QToolButton *anchor, const std::function<QWidget *()> &make);

    TwoPaneWindowModel *m_model = nullptr;
    TwoPanePaneView *m_left = nullptr;
    TwoPanePaneView *m_right = nullptr;
    QPushButton *m_clearSelections = nullptr;
    QWidget *m_rsyncBanner = nullptr;
    QWidget *m_scopeBanner = nullptr;
    QLabel *m_scopePaths = nullptr;
    QWidget *m_toastBar = nullptr;
    QLabel *m_toastIcon = nullptr;
    QLabel *m_toast = nullptr;
    QLabel *m_pairSymbol = nullptr;
    QLabel *m_pairTitle = nullptr;
    QLabel *m_pairName = nullptr;
    QLabel *m_pairNote = nullptr;
    QPushButton *m_pairButton = nullptr;
    QPushButton *m_mirrorButton = nullptr;
    QPushButton *m_homeButton = nullptr;
    QToolButton *m_recentPairs = nullptr;
    QToolButton *m_liveLogs = nullptr;
    QToolButton *m_tierSettings = nullptr;
    QToolButton *m_manifests = nullptr;
    QPointer<AnchoredPopover> m_recentPairsPopover;
    QPointer<AnchoredPopover> m_tierSettingsPopover;
    QPointer<AnchoredPopover> m_manifestsPopover;
    QList<TwoPaneMoveButton *> m_moveButtons;
    PopoverButton *m_sendLeft = nullptr;
    PopoverButton *m_sendRight = nullptr;
    QUuid m_shownRequest;
    QUuid m_shownSendHere;
    TwoPaneLiveLogsPopover *m_liveLogsPopover = nullptr;
    QUuid m_shownDelete;
};
