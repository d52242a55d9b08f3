#pragma once

#include <optional>
#include <vector>

#include <QEventLoop>

#include "ToolCommand.h"

// apps, uninstall, classify and app-probe: the app catalogue, the data denylist, the uninstaller,
// the relocation-safety classifier and the Dock and launchd probes, headless.
std::vector<ToolCommand> appCommands();

// Starts an operation that answers through a callback on the main thread and turns the event
// loop until it has answered.
template <typename T, typename Start> T waitFor(Start start)
{
    std::optional<T> answer;
    QEventLoop loop;
    start([&answer, &loop](T value) {
        answer = std::move(value);
        loop.quit();
    });
    if (!answer)
        loop.exec();
    return *answer;
}
