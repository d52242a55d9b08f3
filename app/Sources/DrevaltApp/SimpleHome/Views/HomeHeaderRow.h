#pragma once

#include <QPointer>
#include <QRect>
#include <QWidget>

#include "SimpleHome/StatusHeadline.h"

class AnchoredPopover;
class HomeScreen;
class QAbstractButton;
class QLabel;
class QVariantAnimation;
class StatusModel;

// The Home tab's first row: the status dot and headline, the notifications bell with its
// count badge and wiggle, and the Hot Keys button whose popover lists the shortcuts. While
// the row is shown the bell reminds every four seconds.
class HomeHeaderRow final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HomeHeaderRow)

public:
    HomeHeaderRow(HomeScreen &screen, StatusModel *statusModel, QWidget *parent = nullptr);
    ~HomeHeaderRow() override;

    // `text` in at most `lines` lines of `width` pixels in `font`, the last one cut with an
    // ellipsis: a long title never makes the row taller.
    static QString capToLines(const QString &text, const QFont &font, int width, int lines);

    // The bell's bounds in the row's coordinates: the notification bubble's beak points at it.
    QRect bellAnchor() const;

    StatusHeadline headline() const;
    QString titleText() const;
    QString detailText() const;
    QColor dotColour() const;
    QAbstractButton *bell() const;
    // The count on the bell's badge; empty while it has none.
    QString bellBadgeText() const;
    QString bellSymbol() const;
    QColor bellTint() const;
    QAbstractButton *shortcutsButton() const;
    // The Hot Keys popover while it is open.
    QWidget *shortcutsPopover() const;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refreshHeadline();
    void refreshBell();
    void placeBadge();
    void showShortcuts(bool shown);

    HomeScreen &m_screen;
    QPointer<StatusModel> m_statusModel;
    QWidget *m_dot = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_detail = nullptr;
    QAbstractButton *m_bell = nullptr;
    QLabel *m_badge = nullptr;
    QAbstractButton *m_shortcuts = nullptr;
    QPointer<AnchoredPopover> m_popover;
    QColor m_dotColour;
    QString m_fullTitle;
};
