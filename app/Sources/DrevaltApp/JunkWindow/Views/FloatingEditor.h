#pragma once

#include <QPointer>
#include <QWidget>

#include "JunkWindow/Views/PanelDrag.h"

// Floats one scrap editor over its host: the host dimmed behind it, the editor centred at the
// size it gives itself with a soft shadow, and a strip over the editor's top-leading corner
// that moves it. A click on the dimmed part does nothing; the editor ends the editing through
// its own close callback and the host then removes this layer, so each new layer starts
// centred. Without a compositor the layer is the editor's own window: the strip moves it.
class FloatingEditor final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FloatingEditor)

public:
    static constexpr QSize kStripSize { 180, 46 };
    static constexpr double kBackdropOpacity = 0.35;

    explicit FloatingEditor(QWidget *content, QWidget *parent = nullptr);

    QWidget *content() const;
    QWidget *dragStrip() const;
    QPoint dragOffset() const;
    // The editor's rectangle in this layer.
    QRect contentRect() const;
    void setFramed(bool framed);
    bool isFramed() const;

    // One step of a drag on the strip, and its end.
    void dragChanged(const QPointF &translation);
    void dragEnded();

Q_SIGNALS:
    // The editor took another size (the framed host fits its window to it).
    void contentResized(QSize size);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place();

    QPointer<QWidget> m_content;
    QWidget *m_strip = nullptr;
    PanelDrag m_drag;
    bool m_framed = false;
};
