/*
 * Declares the header widget, which keeps the icon's symbol and colour as members and leaves the
 * work behind its two buttons to whoever connects to its signals.
 */
#pragma once

#include <QWidget>

#include "Popover/PopoverStatusRules.h"

class PopoverButton;
class QLabel;

// The popover's header: status icon, "Velmora" with its version badge over the one-line
// status, then Minimize and Refresh.
class HeaderView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HeaderView)

public:
    explicit HeaderView(const QString &version, QWidget *parent = nullptr);

    void setStatus(const QString &symbol, PopoverColour colour, const QString &text);
    void setRefreshing(bool refreshing);

    QString symbol() const;
    PopoverColour colour() const;
    QString statusText() const;
    PopoverButton *minimizeButton() const;
    PopoverButton *refreshButton() const;

signals:
    void minimizeRequested();
    void refreshRequested();

protected:
    // Paints m_icon in place of the widget's own painting.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Together with m_colour, all the state the icon is drawn from; change both through
    // setStatus(), which also repaints.
    QString m_symbol;
    PopoverColour m_colour = PopoverColour::Secondary;
    QWidget *m_icon = nullptr;
    QLabel *m_statusText = nullptr;
    PopoverButton *m_minimize = nullptr;
    PopoverButton *m_refresh = nullptr;
};
