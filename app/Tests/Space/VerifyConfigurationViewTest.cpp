// The check's window over a scripted model: the automatic first sweep, the summary and its
// badge, "Fix all", the confirmation of a destructive repair, and reopening.
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>

#include "Space/VerifyFixtures.h"
#include "Space/Views/VerifyConfigurationView.h"
#include "Support/WidgetChecks.h"

using namespace VerifyFixtures;

namespace
{

class VerifyConfigurationViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_scripted.report = healthyReport();
        m_drive = m_home.file(u"drive"_s);
        QDir().mkpath(m_drive + u"/VELM-test"_s);
        ASSERT_TRUE(SpaceStubs::writeBytes(m_home.file(u".velmora/state/status.json"_s), statusJson(m_drive)));
        ASSERT_TRUE(refreshed(m_status));
        m_model.setStatusModel(&m_status);
        m_view.resize(620, 560);
    }
    QString detail(const QString &id) const
    {
        auto *label = m_view.findChild<QWidget *>(u"row:"_s + id)->findChild<QLabel *>(u"detail"_s);
        return label ? label->text() : QString();
    }
    QString summary() const { return m_view.findChild<QLabel *>(u"summary"_s)->text(); }
    QPushButton *button(const QString &row, const QString &action) const
    {
        return m_view.findChild<QWidget *>(u"row:"_s + row)->findChild<QPushButton *>(u"action:"_s + action);
    }
    QMessageBox *alert() const { return m_view.findChild<QMessageBox *>(u"confirmation"_s); }
    // What the X server shows once the view has painted its current state.
    void shoot(const QString &name, std::optional<QRect> area = std::nullopt)
    {
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_view, kWaitMs));
        m_view.repaint();
        QCoreApplication::processEvents();
        WidgetChecks::saveScreenImage(name, area.value_or(m_view.frameGeometry()));
    }
    bool idle() const { return QTest::qWaitFor([&] { return !m_model.isRunning(); }, kWaitMs); }

    TempHome m_home;
    QString m_drive;
    StatusModel m_status;
    Scripted m_scripted;
    Model m_model { m_scripted.sources() };
    VerifyConfigurationView m_view { m_model };
};

TEST_F(VerifyConfigurationViewTest, TheFirstShowingSweepsOnceAndReopeningDoesNot)
{
    EXPECT_EQ(summary(), u"Ready to scan."_s);
    EXPECT_EQ(detail(u"appConfig"_s), u"Waiting…"_s);
    EXPECT_EQ(m_view.findChild<QLabel *>(u"badge"_s)->property("symbol").toString(), u"magnifyingglass"_s);
    m_view.show();
    EXPECT_TRUE(m_view.didAutoScan());
    EXPECT_EQ(summary(), u"Scanning your Velmora install…"_s);
    EXPECT_EQ(m_view.findChild<QLabel *>(u"badge"_s)->property("symbol").toString(), u"circle.dotted"_s);
    ASSERT_TRUE(idle());
    EXPECT_EQ(summary(), u"Everything looks healthy."_s);
    EXPECT_EQ(detail(u"nvmeFolder"_s), u"Velmora folder is in place and marked."_s);
    EXPECT_TRUE(m_view.findChild<QPushButton *>(u"fixAll"_s)->isHidden());
    shoot(u"verify-configuration-healthy"_s);
    EXPECT_EQ(m_scripted.audits, 1);

    m_view.hide();
    m_view.show();
    EXPECT_FALSE(m_model.isRunning());
    EXPECT_EQ(m_scripted.audits, 1);
}

TEST_F(VerifyConfigurationViewTest, FixAllComesAndGoesWithRowsNeedingAttention)
{
    m_view.show();
    ASSERT_TRUE(idle());
    auto *fixAll = m_view.findChild<QPushButton *>(u"fixAll"_s);
    EXPECT_TRUE(fixAll->isHidden());
    ASSERT_TRUE(SpaceStubs::writeBytes(
        m_home.file(u".velmora/state/status.json"_s), statusJson(m_drive, { { u"mounted"_s, false } })));
    ASSERT_TRUE(refreshed(m_status));
    QTest::mouseClick(m_view.findChild<QPushButton *>(u"rescan"_s), Qt::LeftButton);
    ASSERT_TRUE(idle());
    EXPECT_FALSE(fixAll->isHidden());
    EXPECT_TRUE(fixAll->isDefault());
    EXPECT_EQ(summary(), u"1 item need attention."_s);
    EXPECT_EQ(detail(u"nvmeFolder"_s), u"Your NVMe drive isn't mounted right now."_s);
}

TEST_F(VerifyConfigurationViewTest, DiscardAsksFirstAndResumeDoesNot)
{
    const QString copy = m_drive + u"/VELM-test/Tool.app"_s;
    bundle(copy, false);
    record(m_home.file(u"Applications/Gone.app"_s), copy, AppMovePhase::Failed);
    m_view.show();
    ASSERT_TRUE(idle());
    ASSERT_NE(button(u"appRelocator"_s, u"discard"_s), nullptr);

    QTest::mouseClick(button(u"appRelocator"_s, u"discard"_s), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return alert() && alert()->isVisible(); }, kWaitMs));
    EXPECT_EQ(alert()->text(),
        u"Velmora will remove the records of any moves that didn't finish, plus any partial copies left on your NVMe. "
        u"Your apps in /Applications are untouched. Moves that already replaced /Applications with a shortcut are "
        u"skipped — use Resume for those."_s);
    EXPECT_EQ(alert()->windowTitle(), u"Discard unfinished moves?"_s);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(alert(), kWaitMs));
    alert()->repaint();
    shoot(u"verify-configuration-discard-alert"_s, QRect());
    QPushButton *cancel = nullptr;
    for (QAbstractButton *b : alert()->buttons()) {
        if (b->text() == u"Cancel")
            cancel = qobject_cast<QPushButton *>(b);
    }
    ASSERT_NE(cancel, nullptr);
    cancel->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !alert(); }, kWaitMs));
    EXPECT_TRUE(QFile::exists(copy + u"/Contents/partial.bin"_s));
    EXPECT_EQ(AppManifestStore::shared().loadAll().size(), 1u);

    QTest::mouseClick(button(u"appRelocator"_s, u"resume"_s), Qt::LeftButton);
    EXPECT_EQ(alert(), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_scripted.recoveries == 1 && !m_model.isRunning(); }, kWaitMs));

    QTest::mouseClick(button(u"appRelocator"_s, u"discard"_s), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return alert() && alert()->isVisible(); }, kWaitMs));
    QAbstractButton *go = nullptr;
    for (QAbstractButton *b : alert()->buttons()) {
        if (alert()->buttonRole(b) == QMessageBox::DestructiveRole)
            go = b;
    }
    ASSERT_NE(go, nullptr);
    EXPECT_EQ(go->text(), u"Discard && clean"_s); // shown as "Discard & clean"
    go->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_model.actionToastByRow().contains(u"appRelocator"_s); }, kWaitMs));
    EXPECT_EQ(m_model.actionToastByRow().value(u"appRelocator"_s), u"Discard complete: cleaned 1 leftover."_s);
    EXPECT_FALSE(QFileInfo::exists(copy));
    auto *toast = m_view.findChild<QWidget *>(u"row:appRelocator"_s)->findChild<QLabel *>(u"toast"_s);
    ASSERT_NE(toast, nullptr);
    EXPECT_EQ(toast->text(), u"Discard complete: cleaned 1 leftover."_s);
    EXPECT_EQ(detail(u"appRelocator"_s), u"No apps have been moved yet. Ready when you are."_s);
    m_view.findChild<QScrollArea *>()->ensureWidgetVisible(m_view.findChild<QWidget *>(u"row:appRelocator"_s));
    shoot(u"verify-configuration-discarded"_s);
}

} // namespace
