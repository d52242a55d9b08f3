#pragma once

#include <functional>

#include <QDateTime>
#include <QWidget>

class QComboBox;
class QTimer;
class QVBoxLayout;
class RuzodaManager;

// The content of the bridge card's details popover: every remembered device with its dot, its
// Connect or Disconnect button, the rows that describe the live link and its clipboard switch;
// below them the "Keep connected for" picker and the two shortcut buttons. It keeps no bridge
// state: each change the manager publishes rebuilds the device blocks, at once in place of the
// old ones, or once a button held down among them is let go.
class RuzodaDeviceDetails final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RuzodaDeviceDetails)

public:
    static constexpr int kWidth = 340;
    static constexpr auto kOpenDevices = u"Velmora.openRuzodaDevices";
    static constexpr auto kOpenActivity = u"Velmora.openRuzodaActivity";

    struct Options {
        // Now; the system clock when unset.
        std::function<QDateTime()> clock;
        int redrawMs = 10000;
        // Closes the popover; a shortcut button runs it before posting its notification.
        std::function<void()> close;
    };

    RuzodaDeviceDetails(RuzodaManager &manager, Options options, QWidget *parent = nullptr);

    // The "Keep connected for" row: a label and the picker of the keep-connected choices, at
    // most `pickerWidth` wide, at the row's end or right after the label.
    static QWidget *keepConnectedRow(RuzodaManager &manager, QWidget *parent, int pickerWidth = 130, bool trailingPicker = true);

private:
    void build();
    void rebuildDevices();
    QWidget *deviceBlock(int index);
    void openRuzodaScreen(const QString &notification);
    QDateTime now() const;

    RuzodaManager &m_manager;
    Options m_options;
    QVBoxLayout *m_devices = nullptr;
    QTimer *m_redraw = nullptr;
    QTimer *m_heldRedraw = nullptr;
};
