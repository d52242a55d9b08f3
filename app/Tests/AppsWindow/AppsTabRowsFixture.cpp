/*
 * Lets the Apps tab tests answer app discovery themselves, read row texts, take screenshots and
 * check wrapped messages. A view built on the held services asks for the app list, and the handler
 * of that request waits in a vector until the test calls it; a stub then puts each entry in tier
 * 1. The offloader, the registry and the discovery cache are shared by the whole process, so they
 * are reset before and after each test.
 */
#include "AppsTabRowsFixture.h"

#include <algorithm>

#include <QLabel>

#include "AppCatalogue/AppOffloader.h"
#include "AppRelocation/RelocatedAppRegistry.h"
#include "AppsWindow/Views/AppsEmptyStateView.h"
#include "AppsWindow/Views/AppsWindowView.h"
#include "Platform/Views/ElidedLabel.h"
#include "Support/WidgetChecks.h"

using namespace Qt::StringLiterals;

namespace AppsTabRows
{

AppsWindowState::Services HeldServices::services()
{
    AppsWindowState::Services s = AppsWindowState::defaultServices();
    // The lambda keeps this object's address, so HeldServices must outlive whatever calls
    // discover.
    s.discover = [this](QObject *, AppDiscovery::ListHandler done) { pending.push_back(std::move(done)); };
    s.classify = [](const ClassifierInput &input) {
        AppClassificationResult result;
        result.tier = 1;
        result.reason = u"Nothing ties it to its place."_s;
        result.displayName = input.entry.name;
        return result;
    };
    s.dockBundleIdentifiers = [] { return QSet<QString>(); };
    return s;
}

QStringList lineTexts(const QWidget &row)
{
    QStringList texts;
    for (const QLabel *label : row.findChildren<QLabel *>()) {
        const auto *elided = qobject_cast<const ElidedLabel *>(label);
        texts << (elided ? elided->fullText() : label->text());
    }
    return texts;
}

void shoot(AppsWindowView &view, const QString &name, int waitMs)
{
    // A turning spinner never matches a fresh painting: then the wait ends at its limit.
    WidgetChecks::awaitScreenCaughtUp(*view.window(), waitMs);
    WidgetChecks::saveScreenImage(u"apps-tabs-"_s + name, view.window()->frameGeometry());
}

void AppsTabRowsTest::SetUp()
{
    AppDiscovery::resetCacheForTesting();
    AppOffloader::shared().resetForTesting();
    RelocatedAppRegistry::shared().reload();
}

void AppsTabRowsTest::TearDown()
{
    AppOffloader::setCopyHookForTesting({});
    AppOffloader::shared().resetForTesting();
    RelocatedAppRegistry::shared().reload();
    AppDiscovery::resetCacheForTesting();
}

void expectWholeMessage(const AppsEmptyStateView &empty)
{
    const QLabel &message = *empty.messageLabel();
    const int natural = message.fontMetrics().horizontalAdvance(message.text());
    // Text 900 px wide is capped at 360, text 200 px wide keeps its 200.
    EXPECT_EQ(message.width(), std::min(natural, 360));
    // The huge height leaves the label's width as the only limit, so this is the height that all
    // wrapped lines need.
    const QRect needed = message.fontMetrics().boundingRect(
        QRect(0, 0, message.contentsRect().width(), 100000), Qt::TextWordWrap | Qt::AlignCenter, message.text());
    EXPECT_GE(message.contentsRect().height(), needed.height()) << message.text().toStdString();
}

} // namespace AppsTabRows
