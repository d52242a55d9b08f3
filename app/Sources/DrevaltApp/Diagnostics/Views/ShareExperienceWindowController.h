#pragma once

#include <QObject>
#include <QPointer>

class ShareExperienceView;
class QWidget;

// The "Share Your Experience" window: at most one at a time, brought forward when it is
// open, its form discarded when it closes. Main thread.
class ShareExperienceWindowController final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ShareExperienceWindowController)

public:
    // The controller of the open window; null when none is open.
    static ShareExperienceWindowController *shared();
    // Opens the window with an empty form, or brings the open one forward as it stands.
    static void show();

    ~ShareExperienceWindowController() override;

    QWidget *window() const;
    ShareExperienceView *view() const;
    // Closes the window as its close button does.
    void close();

private:
    ShareExperienceWindowController(QWidget *window, ShareExperienceView *view);
    void bringForward();
    // Forgets the window and gives the Dock presence back to the user's setting.
    void windowWillClose();

    static QPointer<ShareExperienceWindowController> s_shared;
    QPointer<QWidget> m_window;
    ShareExperienceView *m_view;
};
