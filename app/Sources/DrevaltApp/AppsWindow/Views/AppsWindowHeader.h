#pragma once

#include <map>

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include "AppsWindow/AppsWindowState.h"

class AppsLegendPopover;
class QLabel;
class QToolButton;
class QPushButton;
class Spinner;

// The face of one tab: its title on a rounded pill, accent-filled while selected.
class AppsTabPill final : public QAbstractButton
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppsTabPill)

public:
    explicit AppsTabPill(QWidget *parent = nullptr);

    void setSelectedPill(bool selected);
    bool isSelectedPill() const { return m_selected; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_selected = false;
};

// The texts the top bars show, worked out from the state.
namespace AppsHeaderTexts
{

// "Scanning…", "Classifying 3 of 120…" or nothing.
QString activity(const AppsWindowState &state);
// "Internal (113)": the title and the count of the tab's whole list.
QString tabTitle(const AppsWindowState &state, AppsWindowState::Tab tab);
// "6 apps", "1 app": the All Apps grid's count.
QString embeddedCount(const AppsWindowState &state);

} // namespace AppsHeaderTexts

// The stand-alone window's header: symbol, title and subtitle, activity, legend and Refresh,
// with the four tab pills centred over it.
class AppsWindowHeader final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppsWindowHeader)

public:
    explicit AppsWindowHeader(AppsWindowState &state, QWidget *parent = nullptr);

    AppsTabPill *tabPill(AppsWindowState::Tab tab) const { return m_pills.at(tab); }
    QLabel *activityLabel() const { return m_activity; }
    QPushButton *legendButton() const { return m_legendButton; }
    QPushButton *refreshButton() const { return m_refresh; }
    // The open legend, none while closed.
    AppsLegendPopover *legend() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // The activity line and the Refresh button, at every counter change.
    void refreshActivity();
    // The pills' counts and selection.
    void refresh();
    void showLegend(bool shown);
    // The subtitle cut at the tail where the pills begin.
    void fitSubtitle();

    AppsWindowState &m_state;
    std::map<AppsWindowState::Tab, AppsTabPill *> m_pills;
    QWidget *m_picker = nullptr;
    QWidget *m_titles = nullptr;
    QLabel *m_subtitle = nullptr;
    Spinner *m_spinner;
    QLabel *m_activity;
    QPushButton *m_legendButton;
    QPushButton *m_refresh;
    QPointer<AppsLegendPopover> m_legend;
};

// The simple window's top bar: the grid's count and a refresh button.
class AppsEmbeddedTopBar final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppsEmbeddedTopBar)

public:
    explicit AppsEmbeddedTopBar(AppsWindowState &state, QWidget *parent = nullptr);

    QLabel *countLabel() const { return m_count; }
    QToolButton *refreshButton() const { return m_refresh; }

private:
    void refresh();

    AppsWindowState &m_state;
    QLabel *m_count;
    QToolButton *m_refresh;
    Spinner *m_spinner;
};

// The Offloaded tab's strip: what the tab holds and, with records, their number and size.
class AppsOffloadedSummary final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppsOffloadedSummary)

public:
    explicit AppsOffloadedSummary(AppsWindowState &state, QWidget *parent = nullptr);

    QLabel *countLabel() const { return m_count; }

private:
    AppsWindowState &m_state;
    QLabel *m_count;
};
