#pragma once

#include <functional>
#include <map>
#include <optional>
#include <vector>

#include <QWidget>

#include "Cloud/CloudRoots.h"
#include "Popover/MoreMenu.h"

class PopoverButton;
class QLabel;
class QMenu;
class QAction;
class QToolButton;
class QVBoxLayout;

// The More panel: a popup 260 wide above the More button holding the menu column, its three
// submenus and the transient message line. It draws what it is given and reports choices
// through its hooks; closing it in any way runs `closed`.
class MorePanel final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MorePanel)

public:
    static constexpr int kWidth = 260;

    struct Hooks {
        std::function<void(MoreMenu::Action)> row;
        std::function<void(const QString &path)> optimiseCloudRoot;
        std::function<void()> refreshCloudRoots;
        std::function<void(const MoreMenu::LegalDocument &)> openLegal;
        std::function<void()> rerunSetup;
        std::function<void()> reinstall;
        std::function<void()> checkForUpdates;
        std::function<void()> verifyConfiguration;
        std::function<void()> toggleStartAtLogin;
        std::function<void()> restart;
        std::function<void()> uninstall;
    };

    // What the column shows besides its rows.
    struct Extras {
        std::vector<CloudRoot> cloudRoots;
        MoreMenu::UpdateItem update;
        bool startsAtLogin = false;
        std::optional<QString> message;
    };

    MorePanel(Hooks hooks, std::function<void()> closed, QWidget *parent);

    // Opens with its bottom edge at the top centre of `anchor`.
    void openAbove(const QWidget *anchor);
    void render(const MoreMenu::Inputs &inputs, const Extras &extras);

    // The row of `action` while it is in the column, else null.
    PopoverButton *row(MoreMenu::Action action) const;
    // The visible rows' titles, top to bottom.
    QStringList rowTitles() const;
    QToolButton *cloudButton() const;
    QToolButton *legalButton() const;
    QToolButton *maintenanceButton() const;
    QMenu *cloudMenu() const;
    QMenu *legalMenu() const;
    QMenu *maintenanceMenu() const;
    // The maintenance items that change with the state.
    QAction *updateAction() const;
    QAction *startAtLoginAction() const;
    // Shown while a message is set.
    QLabel *messageLine() const;

protected:
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    PopoverButton *rowWidget(const MoreMenu::MenuRow &spec);
    QToolButton *submenuButton(const QString &title, const QString &symbol, QMenu *menu);
    void buildLegalMenu();
    void buildMaintenanceMenu();
    void renderCloudMenu(const std::vector<CloudRoot> &roots);
    void call(const std::function<void()> &hook) const;
    void refit(int bottom);
    int naturalHeight() const;
    int onScreenTop(int top) const;
    // Where a submenu of `button` goes: beside the panel, not over its rows, on the screen.
    QPoint submenuPlace(const QToolButton *button, QSize size) const;

    Hooks m_hooks;
    std::function<void()> m_closed;
    QVBoxLayout *m_column = nullptr;
    std::vector<QWidget *> m_transient;
    std::map<MoreMenu::Action, PopoverButton *> m_rows;
    std::vector<MoreMenu::Action> m_shown;
    QMenu *m_cloudMenu = nullptr;
    QMenu *m_legalMenu = nullptr;
    QMenu *m_maintenanceMenu = nullptr;
    QToolButton *m_cloudButton = nullptr;
    QToolButton *m_legalButton = nullptr;
    QToolButton *m_maintenanceButton = nullptr;
    QAction *m_updateAction = nullptr;
    QAction *m_loginAction = nullptr;
    QLabel *m_message = nullptr;
};
