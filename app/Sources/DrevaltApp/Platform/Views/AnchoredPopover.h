#pragma once

#include <functional>

#include <QPointer>
#include <QWidget>

// A popover anchored to a widget: a Qt::Popup window holding `content`, opening below the
// anchor with its arrow pointing at the anchor's bottom edge. A click outside closes it, as
// does close() from a choice inside; it deletes itself once closed. A click on the anchor
// closes it without reaching the anchor, so an anchor that toggles it does not reopen it.
class AnchoredPopover final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kArrow = 7;

    AnchoredPopover(QWidget *content, QWidget *anchor);
    // For an anchor drawn inside a transformed scene, where its own mapping to the screen is
    // wrong: a window of its own, placed by the anchor's rectangle on the screen as
    // `anchorOnScreen` tells it.
    AnchoredPopover(QWidget *content, QWidget *anchor, std::function<QRect()> anchorOnScreen);
    ~AnchoredPopover() override;

    // Places the popover under the anchor, kept on the anchor's screen, and shows it.
    void popUp();
    QWidget *content() const;

signals:
    void closed();

protected:
    void paintEvent(QPaintEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    QRect anchorOnScreen() const;

    QPointer<QWidget> m_anchor;
    std::function<QRect()> m_anchorOnScreen;
    QWidget *m_content;
    int m_arrowX = 0;
};
