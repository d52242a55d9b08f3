#pragma once

#include <functional>
#include <optional>

#include <QAbstractButton>
#include <QTimer>

#include "Ruzoda/Views/RuzodaActionButtonStyle.h"

// A compact command button of the bridge views: an optional symbol (a small spinner in its place
// while the command is in flight) and a title. It cannot be clicked while busy or disabled, and
// is dimmed only when disabled and not busy. The pointing hand shows while the pointer is over it.
class RuzodaActionButton final : public QAbstractButton
{
    Q_OBJECT

public:
    RuzodaActionButton(const QString &title,
        const std::optional<QString> &systemImage,
        bool busy,
        bool disabled,
        bool destructive,
        std::function<void()> action,
        QWidget *parent = nullptr);
    ~RuzodaActionButton() override;

    void setBusy(bool busy);
    void setCommandDisabled(bool disabled);
    bool busy() const;
    bool isDisabledCommand() const;
    qreal opacity() const;
    const RuzodaActionButtonStyle &buttonStyle() const;
    // How often the pointing hand has been pushed and popped.
    int cursorPushes() const;
    int cursorPops() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void refreshEnabled();
    void setHovering(bool hovering);

    std::optional<QString> m_systemImage;
    bool m_busy = false;
    bool m_disabled = false;
    bool m_cursorPushed = false;
    int m_pushes = 0;
    int m_pops = 0;
    int m_spinnerPhase = 0;
    QTimer m_spinner;
    RuzodaActionButtonStyle m_style;
    std::function<void()> m_action;
};
