#pragma once

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

class PanelWindow;
class QLabel;
class QTimer;

// The opening display's content: the app's icon, "Opening <name>…" on at most two lines and a
// spinner with "Bringing it to the front…", on a rounded translucent card.
class OpeningHUDView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OpeningHUDView)

public:
    OpeningHUDView(const QString &appName, const QIcon &icon, QWidget *parent = nullptr);

    QLabel *titleLabel() const { return m_title; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *m_title;
};

// The small panel shown in the middle of the pointer's screen while an app opened from the
// keyboard comes up; it takes no focus, lets clicks through and goes by itself. It owns its
// panel and its dismissal timer: both go with it. Main thread.
class OpeningHUD final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OpeningHUD)

public:
    static constexpr int kWidth = 300;
    static constexpr int kHeight = 210;
    static constexpr int kFadeInMs = 180;
    static constexpr int kFadeOutMs = 300;
    // What the window's open actions pass.
    static constexpr double kOpenDuration = 2.6;

    static OpeningHUD &shared();
    explicit OpeningHUD(QObject *parent = nullptr);
    ~OpeningHUD() override;

    // Removes a panel still shown at once, then fades a new one in and dismisses it with a fade
    // `duration` seconds later (waits scaled by the test time hook).
    void show(const QString &appName, const QString &path, double duration);
    // Cancels the pending dismissal; removes the panel with a fade or at once. Nothing more
    // without a panel.
    void dismiss(bool animated);

    // The panel on screen, none while idle or once its fade-out began.
    PanelWindow *panel() const { return m_panel; }
    bool hasPendingDismissal() const;

private:
    QPointer<PanelWindow> m_panel;
    QTimer *m_dismissWork;
};
