#pragma once

#include <memory>

#include <gtest/gtest.h>

#include <QList>
#include <QTest>

#include "CurtainHost.h"
#include "CurtainScraps.h"
#include "Junk/JunkStore.h"
#include "JunkCurtain/JunkCurtainSelection.h"
#include "Support/TempHome.h"

// A curtain view on a real store of the test's own home, in a real window on the test display,
// with the actions it was given recorded.
class CurtainViewTest : public testing::Test
{
protected:
    void SetUp() override;

    // The scraps added oldest first, so the strip shows them in reverse.
    void addAll(const QList<JunkItem> &items);
    // An image scrap with a real picture of `width` by `height` and its thumbnail.
    JunkItem addPicture(const QString &caption, int width, int height, quint32 argb);
    // Unless `followPointer`, the strip holds still under the pointer (CurtainHost::holdStill).
    CurtainHost &host(JunkCurtain::Edge edge, int length = 640, double topInset = 0, bool followPointer = false);
    JunkCurtainView &view() const;
    // Moves the real pointer off the window and then onto the chip's face, and waits until
    // the chip is hovered.
    static bool hover(CurtainChip &chip);

    TempHome m_home;
    std::unique_ptr<JunkStore> m_store;
    JunkCurtainSelection m_selection;
    std::unique_ptr<CurtainHost> m_host;
    QList<JunkItem> m_copied;
    QList<JunkItem> m_previewed;
    int m_newNotes = 0;
    int m_windowOpens = 0;
    CurtainChip::FetchFile m_fetch;
};
