#pragma once

#include <array>
#include <functional>

#include <QWidget>

#include "Junk/JunkHotKeys.h"

class GlobalHotKey;
class JunkAssistant;
class JunkStore;
class JunkSwitches;
class QCheckBox;
class QVBoxLayout;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QToolButton;

// The "Zozi Zore" tab of the settings: every Zozi Zore setting a user may change, each bound to
// its key so that another writer's change shows at once, and each change handed to the owner
// that makes it count (the Junk controller, the curtain, the store, the hot keys, the Penwick
// sender). It keeps nothing of its own: it redraws from the settings and the shared objects.
class JunkPane final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(JunkPane)

public:
    struct Services {
        JunkHotKeys *hotKeys = nullptr;
        GlobalHotKey *appsHotKey = nullptr;
        JunkStore *store = nullptr;
        JunkAssistant *assistant = nullptr;
        // The manifest's flag and the local switch, as the feature gate reads them.
        const JunkSwitches *switches = nullptr;
        // JunkController::applyGate() and JunkCurtain::rebuild().
        std::function<void()> applyGate;
        std::function<void()> rebuildCurtain;

        // The application's shared instances.
        static Services shared();
    };

    static constexpr int kFilesMin = 5;
    static constexpr int kFilesMax = 250;
    static constexpr int kFilesStep = 5;

    explicit JunkPane(QWidget *parent = nullptr);
    explicit JunkPane(Services services, QWidget *parent = nullptr);
    ~JunkPane() override;

    QCheckBox *mainToggle() const;
    // The manifest's line, when it shows, and its symbol's name.
    QLabel *manifestLabel() const;
    QString manifestSymbol() const;
    // Capturing, Shortcuts, Edge curtain, Storage, Penwick.
    QList<QGroupBox *> settingBoxes() const;
    QCheckBox *watchToggle() const;
    QComboBox *lifetimeMenu() const;
    QLabel *filesLabel() const;
    QToolButton *filesDown() const;
    QToolButton *filesUp() const;
    QCheckBox *shortcutToggle(JunkHotKeys::Action action) const;
    QComboBox *shortcutMenu(JunkHotKeys::Action action) const;
    QCheckBox *curtainToggle() const;
    QComboBox *edgeMenu() const;
    QCheckBox *twoFingerToggle() const;
    QComboBox *limitMenu() const;
    QLabel *countLabel() const;
    QPushButton *clearAllButton() const;
    QCheckBox *penwickToggle() const;
    QLabel *penwickStatus() const;
    QString penwickSymbol() const;
    QPushButton *checkButton() const;

    // "1 scrap on the board", "0 scraps on the board".
    static QString countText(qsizetype count);

protected:
    void showEvent(QShowEvent *event) override;

private:
    struct ShortcutRow {
        QCheckBox *toggle = nullptr;
        QComboBox *menu = nullptr;
    };
    void build();
    void addUnavailableNote(const QString &text, const QString &name, QWidget *box, QVBoxLayout *rows);
    void buildCapturing(QWidget *content);
    void buildShortcuts(QWidget *content);
    void buildCurtain(QWidget *content);
    void buildStorage(QWidget *content);
    void buildPenwick(QWidget *content);
    void render();
    void setSetting(const char *key, const QVariant &value, bool applyGate);
    void stepFiles(int direction);
    void chooseShortcut(JunkHotKeys::Action action, int index);
    void confirmClearAll();

    Services m_services;
    QCheckBox *m_main = nullptr;
    QLabel *m_manifest = nullptr;
    QLabel *m_manifestIcon = nullptr;
    QString m_manifestSymbol;
    QList<QGroupBox *> m_boxes;
    QCheckBox *m_watch = nullptr;
    QComboBox *m_lifetime = nullptr;
    QLabel *m_files = nullptr;
    QToolButton *m_filesDown = nullptr;
    QToolButton *m_filesUp = nullptr;
    std::array<ShortcutRow, 3> m_shortcuts;
    QCheckBox *m_curtain = nullptr;
    QComboBox *m_edge = nullptr;
    QCheckBox *m_twoFinger = nullptr;
    QComboBox *m_limit = nullptr;
    QLabel *m_count = nullptr;
    QPushButton *m_clearAll = nullptr;
    QCheckBox *m_penwick = nullptr;
    QLabel *m_penwickIcon = nullptr;
    QLabel *m_penwickStatus = nullptr;
    QString m_penwickSymbol;
    QPushButton *m_check = nullptr;
};
