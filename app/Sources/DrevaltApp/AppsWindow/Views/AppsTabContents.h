#pragma once

#include <optional>

#include <QUrl>
#include <QWidget>

class AppRowList;
class AppsEmptyStateView;
class AppsWindowState;
class QLabel;
class QStackedWidget;

// The Internal, Moved and Offloaded tabs: a lazy list of rows, an empty state, and for the
// Internal tab the scanning view and for the Moved tab the summary under the list. Rebuilt
// from the window's state and the stores whenever one of them publishes.
class AppsTabContent final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppsTabContent)

public:
    enum class Kind { Internal, Moved, Offloaded };
    AppsTabContent(AppsWindowState &state, Kind kind, QWidget *parent = nullptr);

    AppRowList *list() const { return m_list; }
    AppsEmptyStateView *emptyState() const { return m_empty; }
    // None but on the Internal tab.
    QWidget *scanningView() const { return m_scanning; }
    // None but on the Moved tab.
    QLabel *summary() const { return m_summary; }
    // What shows now: the list (with its summary), the empty state or the scanning view.
    QWidget *shown() const;

    void refresh();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *makeScanningView();
    // What of the service's status the rows are built from: where the drive is and whether
    // it is there. A poll that leaves both alone only brings the rows' ages up to the clock.
    struct DriveFacts {
        std::optional<QUrl> folder;
        bool present = false;
        bool operator==(const DriveFacts &) const = default;
    };
    DriveFacts driveFacts() const;
    void followStatus();

    AppsWindowState &m_state;
    Kind m_kind;
    QStackedWidget *m_stack;
    QWidget *m_listPage;
    AppRowList *m_list;
    AppsEmptyStateView *m_empty;
    QWidget *m_scanning = nullptr;
    QLabel *m_summary = nullptr;
    DriveFacts m_builtFor;
};

// The faint layer and progress card over the window while the offloader works; it fades in
// and out and follows the offloader's sentence live.
class OffloadProgressOverlay final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OffloadProgressOverlay)

public:
    static constexpr int kFadeMs = 180;
    OffloadProgressOverlay(AppsWindowState &state, QWidget *parent);

    QLabel *sentence() const { return m_sentence; }
    // Busy now, whatever the fade shows.
    bool isRaised() const { return m_raised; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void follow();

    AppsWindowState &m_state;
    QWidget *m_card;
    QLabel *m_sentence;
    bool m_raised = false;
};
