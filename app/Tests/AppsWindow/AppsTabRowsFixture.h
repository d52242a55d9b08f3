#pragma once

#include <vector>

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include "AppCatalogue/AppDiscovery.h"
#include "AppsWindow/AppsWindowState.h"
#include "Support/TempHome.h"

class AppsEmptyStateView;
class AppsWindowView;
class QWidget;

// What the Apps tabs' tests share: discovery held by the test, the rows' texts, screenshots,
// and a fresh offloader and registry around each test.
namespace AppsTabRows
{

constexpr int kRowsWaitMs = 60000;
using Tab = AppsWindowState::Tab;

// Discovery answered by the test; every app is Safe.
struct HeldServices {
    std::vector<AppDiscovery::ListHandler> pending;

    AppsWindowState::Services services();
};

// The texts of a row's labels, elided ones in full.
QStringList lineTexts(const QWidget &row);
void shoot(AppsWindowView &view, const QString &name, int waitMs = 5000);
// The message of an empty state wraps at its 360 points and shows every one of its lines.
void expectWholeMessage(const AppsEmptyStateView &empty);

class AppsTabRowsTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;
    TempHome m_home;
    HeldServices m_held;
};

} // namespace AppsTabRows
