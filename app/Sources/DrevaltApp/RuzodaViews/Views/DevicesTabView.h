#pragma once

#include <functional>

#include <QDateTime>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include "Foundation/RuzodaRecords.h"

class QCheckBox;
class QDialog;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class QVBoxLayout;
class RemotesWindowView;
class RuzodaManager;
class Spinner;

// The Devices tab of the remotes window: pairing by a connecting code, the keep-connected and
// discovery settings, this Mac's connection code with the requests waiting for confirmation,
// and one box per paired device. The typed code and the name just paired are the window's
// state; everything else is the bridge manager's published state, and every control calls the
// manager. The reverse-connect guidance is its one sheet.
class DevicesTabView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DevicesTabView)

public:
    struct Options {
        // Now; the system clock when unset.
        std::function<QDateTime()> clock;
        int redrawMs = 10000;
        int pairedLineMs = 4000;
    };

    explicit DevicesTabView(RemotesWindowView &window, QWidget *parent = nullptr);
    DevicesTabView(RemotesWindowView &window, Options options, QWidget *parent = nullptr);
    ~DevicesTabView() override;
    // Makes this view the Devices tab of every Remotes window made from now on.
    static void fillRemotesWindows();

    void setOptions(Options options);

    // Pairs with the code as the field holds it, whatever its length.
    void startPairing();
    // Puts this Mac's code on the pasteboard as its one item; nothing without a code.
    void copySharingCode();
    // Asks for folders and shares every chosen one with the device, read-only.
    void chooseFoldersToShare(const Ruzoda::Device &device);
    // Every chosen folder that still exists, read-only, in one request with the device's folders.
    static void shareFolders(RuzodaManager &manager, const QString &peer, const QStringList &paths);

    // The open reverse-connect sheet, or none.
    QDialog *reverseConnectGuidanceSheet() const;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void buildPairBox(QVBoxLayout *column);
    QWidget *buildShareBox();
    void refreshPairBox();
    void setLocalNetworkOnly(bool on);
    void setAutoDetect(bool on);
    void scheduleRebuild();
    void rebuild();
    void fillParts();
    QWidget *pairedDeviceRow(const Ruzoda::Device &device, QWidget *parent);
    void sharedFoldersSection(const Ruzoda::Device &device, bool macPeer, QVBoxLayout *column, QWidget *parent);
    void showGuidanceSheet();
    QDateTime now() const;

    RemotesWindowView &m_window;
    RuzodaManager &m_manager;
    Options m_options;
    QLineEdit *m_code = nullptr;
    QPushButton *m_pair = nullptr;
    Spinner *m_pairSpinner = nullptr;
    QCheckBox *m_localOnly = nullptr;
    QCheckBox *m_autoDetect = nullptr;
    QLabel *m_pairedWith = nullptr;
    QLabel *m_pairError = nullptr;
    QVBoxLayout *m_shareHolder = nullptr;
    QVBoxLayout *m_devices = nullptr;
    QTimer *m_redraw = nullptr;
    QTimer *m_heldRedraw = nullptr;
    QTimer *m_pairedReset = nullptr;
    bool m_rebuildPending = false;
    // A change arrived while the tab was off screen: it is redrawn when shown.
    bool m_stale = false;
    QPointer<QDialog> m_sheet;
};
