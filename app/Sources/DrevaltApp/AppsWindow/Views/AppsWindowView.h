#pragma once

#include <vector>

#include <QWidget>

#include "AppsWindow/AppsWindowState.h"

class AppsEmbeddedTopBar;
class AppsGridView;
class AppsInternalFilterBar;
class AppsSearchBar;
class AppsEmptyStateView;
class AppsTabContent;
class OffloadProgressOverlay;
class AppsWindowDialogs;
class MoveQueueBanner;
class AppsOffloadedSummary;
class AppsSortFilterMenu;
class AppsWindowHeader;
class QLabel;
class QLineEdit;
class QListView;
class QShortcut;
class QStackedWidget;
class StatusModel;

// The apps browser: the header or the simple window's top bar, the bar under it, and the
// content of the selected tab. Embedded in the simple window's Apps tab, or alone in the Apps
// window. It holds the window's state for as long as it lives and writes nothing to disk.
class AppsWindowView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppsWindowView)

public:
    static constexpr int kMinimumWidth = 720;
    static constexpr int kMinimumHeight = 480;

    AppsWindowView(StatusModel *statusModel, bool isEmbedded, QWidget *parent = nullptr,
        AppsWindowState::Services services = AppsWindowState::defaultServices());
    ~AppsWindowView() override;

    // True in the simple window's Apps tab, false in the separate Apps window.
    bool isEmbedded() const;
    AppsWindowState &state() const { return *m_state; }

    // None in the embedded arrangement.
    AppsWindowHeader *header() const { return m_header; }
    // None in the stand-alone arrangement.
    AppsEmbeddedTopBar *embeddedTopBar() const { return m_embeddedTopBar; }
    AppsOffloadedSummary *offloadedSummary() const { return m_offloadedSummary; }
    // The menu of the bar now shown.
    AppsSortFilterMenu *sortFilterMenu() const;
    QLineEdit *searchField() const;
    // The compact or embedded bar over All Apps; the stand-alone window's filter bar.
    AppsSearchBar *searchBar() const { return m_searchBar; }
    AppsInternalFilterBar *internalFilterBar() const { return m_filterBar; }
    AppsGridView *grid() const { return m_grid; }
    AppsEmptyStateView *allAppsEmptyState() const { return m_empty; }
    // The list the selected tab shows.
    QListView *currentList() const;
    // The Internal, Moved or Offloaded tab's content; none for All Apps.
    AppsTabContent *tabContent(AppsWindowState::Tab tab) const;
    OffloadProgressOverlay *offloadProgressOverlay() const { return m_overlay; }
    QLabel *errorLabel() const { return m_error; }
    MoveQueueBanner *moveQueueBanner() const { return m_banner; }
    AppsWindowDialogs *dialogs() const { return m_dialogs; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *makeStandaloneTop();
    QWidget *makeEmbeddedTop();
    void refreshContent();
    void refreshError();

    AppsWindowState *m_state;
    AppsWindowHeader *m_header = nullptr;
    AppsEmbeddedTopBar *m_embeddedTopBar = nullptr;
    AppsOffloadedSummary *m_offloadedSummary = nullptr;
    QStackedWidget *m_toolbar = nullptr;
    AppsSearchBar *m_searchBar = nullptr;
    AppsInternalFilterBar *m_filterBar = nullptr;
    QStackedWidget *m_content = nullptr;
    QStackedWidget *m_allApps = nullptr;
    AppsEmptyStateView *m_empty = nullptr;
    AppsGridView *m_grid = nullptr;
    QShortcut *m_escape = nullptr;
    std::vector<AppsTabContent *> m_tabContents;
    OffloadProgressOverlay *m_overlay = nullptr;
    QWidget *m_errorRow = nullptr;
    QLabel *m_error = nullptr;
    MoveQueueBanner *m_banner = nullptr;
    AppsWindowDialogs *m_dialogs = nullptr;
};
