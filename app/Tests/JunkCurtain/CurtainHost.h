#pragma once

#include <memory>

#include <QColor>
#include <QString>
#include <QProcess>
#include <QWidget>

#include "JunkCurtain/JunkCurtain.h"
#include "JunkCurtain/Views/JunkCurtainView.h"
#include "Support/RunningDesktop.h"

class JunkCurtainSelection;
class JunkStore;

// A real top-level window on the test display holding a curtain view at the panel's size,
// over a patterned backdrop that stands for the desktop, so a translucent strip shows it.
class CurtainHost final : public QWidget
{
public:
    // The panel's size for the edge: 280 by `length` on the right, `length` by 208 on top.
    CurtainHost(JunkCurtain::Edge edge,
        int length,
        double topInset,
        JunkCurtainView::Actions actions,
        JunkStore &store,
        JunkCurtainSelection &selection,
        CurtainChip::FetchFile fetchFile = {});

    JunkCurtainView &view() const;
    // The strip's self-scrolling no longer sees the pointer, so chips stay where a test
    // points at them: moving the pointer along the strip would drag it along.
    void holdStill();
    // Shows the window and waits until the X server shows it.
    bool showAndWait();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    JunkCurtainView *m_view;
};

// Saves what the X server shows of `window` (not the widget's own painting) as
// screenshots/<name>-<platform>.png in the build folder, once it shows what the window paints
// (unless another window lies over it on purpose); returns the picture.
QImage saveServerScreenshot(QWidget &window, const QString &name, bool waitForPainting = true);

// The stripes CurtainHost draws behind the strip.
void paintCurtainBackdrop(QWidget &widget);

