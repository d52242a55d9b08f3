/*
 * Gives each test its own store and a curtain window on it, and records what the view reports. A
 * test fills the store, opens the window with host and then points at chips with hover.
 */
#include "CurtainViewTestFixture.h"

#include "Platform/Picture.h"
#include "Support/RealPointer.h"

using namespace Qt::StringLiterals;

void CurtainViewTest::SetUp()
{
    m_store = std::make_unique<JunkStore>(JunkStore::Options::standard());
    // No paired device in these tests: asking for a file is only recorded.
    m_fetch = [](const QString &, const QString &, const JunkItem &) {};
}

void CurtainViewTest::addAll(const QList<JunkItem> &items)
{
    for (const JunkItem &item : items)
        m_store->add(item);
}

JunkItem CurtainViewTest::addPicture(const QString &caption, int width, int height, quint32 argb)
{
    const QUuid id = QUuid::createUuid();
    std::optional<bool> added;
    m_store->addImage(m_store->mediaDir(), id, Picture::filled(width, height, argb), caption, JunkStore::kThumbMax,
        JunkSource::Clipboard, JunkTTL::w1, false, std::nullopt, std::nullopt, [&](bool result) { added = result; });
    // The store answers through the callback, so an unset value means no answer yet and false
    // means a refusal.
    EXPECT_TRUE(QTest::qWaitFor([&] { return added.has_value(); }, 30000));
    EXPECT_TRUE(added.value_or(false));
    for (const JunkItem &item : m_store->items()) {
        if (item.id == id)
            return item;
    }
    ADD_FAILURE() << "the picture was not added";
    return {};
}

CurtainHost &CurtainViewTest::host(JunkCurtain::Edge edge, int length, double topInset, bool followPointer)
{
    JunkCurtainView::Actions actions;
    actions.onCopy = [this](const JunkItem &item) { m_copied.append(item); };
    actions.onPreview = [this](const JunkItem &item) { m_previewed.append(item); };
    actions.onNewNote = [this] { ++m_newNotes; };
    actions.onOpenWindow = [this] { ++m_windowOpens; };
    m_host = std::make_unique<CurtainHost>(edge, length, topInset, actions, *m_store, m_selection, m_fetch);
    if (!followPointer)
        m_host->holdStill();
    // A failure here does not end the test; the window is returned either way.
    EXPECT_TRUE(m_host->showAndWait());
    return *m_host;
}

// Valid only after host has been called, since there is no window before that.
JunkCurtainView &CurtainViewTest::view() const
{
    return m_host->view();
}

bool CurtainViewTest::hover(CurtainChip &chip)
{
    // A window shown under a pointer that has not moved gets no entry of its own.
    if (!RealPointer::xdotool({ u"mousemove"_s, u"1270"_s, u"790"_s }))
        return false;
    if (!RealPointer::moveTo(chip, chip.faceRect().center().toPoint()))
        return false;
    // The pointer's arrival reaches the chip as an event, so its hover state may lag behind the
    // move.
    return QTest::qWaitFor([&] { return chip.isHovering(); }, 10000);
}
