#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <QString>
#include <QStringList>

#include "Engagement/EngagementStore.h"
#include "RestorePoints/RollbackResult.h"
#include "SimpleRoot/Views/SimpleRootView.h"

class QWidget;

// A simple root view shown as a window of its own, with every shell action and service
// recorded: the actions by name in `calls`, the web addresses opened, the delays asked for.
class SimpleRootHarness
{
public:
    struct Options {
        SimpleTab initialTab = SimpleTab::Home;
        bool welcomeSeen = true;
        StatusModel *statusModel = nullptr;
    };

    explicit SimpleRootHarness(Options options);
    SimpleRootHarness();
    ~SimpleRootHarness();
    SimpleRootHarness(const SimpleRootHarness &) = delete;
    SimpleRootHarness &operator=(const SimpleRootHarness &) = delete;

    SimpleRootView &view() const;
    // Shows the window at `size` and waits until it is on screen and active.
    bool show(QSize size = QSize(1000, 800));
    // A click on a widget of the scaled content, through the graphics view as a user's.
    void click(const QWidget *contentWidget, QPointF at = QPointF(-1, -1)) const;

    // Its cache loader has ended; no bundled highlights.
    EngagementStore engagement;
    bool junkInEffect = true;
    bool ruzodaEnabled = false;
    std::optional<QString> shortVersion = QStringLiteral("3.1.0");
    std::optional<RollbackResult> rollback;
    QStringList calls;
    QStringList openedURLs;
    std::vector<std::chrono::milliseconds> delays;
    std::vector<std::function<void()>> scheduled;

private:
    std::unique_ptr<SimpleRootView> m_view;
};
