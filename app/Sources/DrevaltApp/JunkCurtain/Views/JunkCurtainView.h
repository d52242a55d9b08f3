#pragma once

#include <functional>

#include <QHash>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include "Junk/JunkItem.h"
#include "JunkCurtain/CurtainFilters.h"
#include "JunkCurtain/JunkCurtain.h"
#include "JunkCurtain/Views/CurtainChip.h"

class CurtainFilterBar;
class CurtainScroll;
class CurtainVibrancy;
class JunkCurtainSelection;
class JunkStore;
class QBoxLayout;
class QLabel;

// The root of the edge curtain: the translucent strip beside the screen edge with the filter
// bar, the chips of the scraps that pass its two filter sets (in store order) in a scroll
// container, or a short message when none do. The panel is deeper than the strip by the zoom
// gutter, which stays transparent for chips to grow into.
class JunkCurtainView final : public QWidget
{
    Q_OBJECT

public:
    struct Actions {
        std::function<void(const JunkItem &)> onCopy;
        std::function<void(const JunkItem &)> onPreview;
        std::function<void()> onNewNote;
        std::function<void()> onOpenWindow;
    };

    static constexpr auto kBgOpacityKey = "JunkCurtainBgOpacity";
    static constexpr double kDefaultBgOpacity = 0.32;
    static constexpr auto kTwoFingerDeleteKey = "JunkCurtainTwoFingerDelete";

    // `fetchFile` asks a paired device for a file it offered; the shared bridge manager's
    // when empty.
    JunkCurtainView(JunkCurtain::Edge edge,
        double topInset,
        double zoomGutter,
        Actions actions,
        JunkStore &store,
        JunkCurtainSelection &selection,
        CurtainChip::FetchFile fetchFile = {},
        QWidget *parent = nullptr);

    // JunkCurtainBgOpacity as a number, 0.32 when absent or of another type, held within 0 to 1.
    static double bgOpacitySetting();

    JunkCurtain::Edge edge() const;
    const JunkFilterSet &onlyFilters() const;
    const JunkFilterSet &hiddenFilters() const;
    // The scraps the strip shows, in order.
    QList<JunkItem> shownItems() const;
    QList<CurtainChip *> chips() const;
    CurtainChip *chip(const QUuid &id) const;
    CurtainFilterBar *filterBar() const;
    CurtainScroll *scroll() const;
    CurtainVibrancy *background() const;
    // The empty state's symbol and text, when it shows.
    bool showsEmptyState() const;
    QString emptySymbol() const;
    QString emptyText() const;
    // The filter bar's distance from the top of the view.
    int barTopPadding() const;

    // Reads the background opacity again and redraws it.
    void refreshBackground();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void rebuild();
    void refocus();
    void placeBackground();
    void placeChipMargins();

    JunkCurtain::Edge m_edge;
    double m_topInset;
    double m_zoomGutter;
    Actions m_actions;
    JunkStore &m_store;
    JunkCurtainSelection &m_selection;
    CurtainChip::FetchFile m_fetchFile;
    JunkFilterSet m_onlyFilters;
    JunkFilterSet m_hiddenFilters;

    CurtainVibrancy *m_background;
    CurtainFilterBar *m_bar;
    QWidget *m_barHolder;
    CurtainScroll *m_scroll;
    QWidget *m_chipColumn;
    QBoxLayout *m_chipLayout;
    QWidget *m_empty;
    QLabel *m_emptyIcon;
    QLabel *m_emptyText;
    QString m_emptySymbol;
    QHash<QUuid, CurtainChip *> m_chips;
    QList<JunkItem> m_shown;
};
