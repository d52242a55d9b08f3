/*
 * Turns callback calls into blocking ones: the callback fills a local optional while
 * QTest::qWaitFor keeps the event loop turning until it has a value or the time is up.
 */
#include "Support/AwaitCompletion.h"

#include <optional>

#include <gtest/gtest.h>

#include <QObject>
#include <QTest>

#include "Foundation/Launchctl.h"

ProcessResult awaitCompletion(const std::function<void(QObject *, ProcessCompletion)> &call, int timeoutMs)
{
    QObject context;
    std::optional<ProcessResult> result;
    call(&context, [&](const ProcessResult &r) { result = r; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, timeoutMs)) << "no completion";
    return result.value_or(ProcessResult { -999, {} });
}

bool awaitLaunchctlList(const QString &label, int timeoutMs)
{
    QObject context;
    std::optional<bool> loaded;
    launchctlList(label, &context, [&](bool value) { loaded = value; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return loaded.has_value(); }, timeoutMs)) << "no answer from launchctl list";
    // False means either not loaded or no answer; only the failed expectation above tells them
    // apart.
    return loaded.value_or(false);
}
