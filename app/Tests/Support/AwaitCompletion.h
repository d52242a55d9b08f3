#pragma once

#include <functional>

#include <QString>

#include "Foundation/ProcessRunner.h"

class QObject;

// Runs a call that completes through the event loop (it gets a context and the
// completion, like runProcess and the launchctl wrappers) and waits for it. No
// completion in time is a failed expectation and a result of status -999.
ProcessResult awaitCompletion(const std::function<void(QObject *, ProcessCompletion)> &call, int timeoutMs = 60000);

// launchctlList(label) waited for; false when no answer comes in time.
bool awaitLaunchctlList(const QString &label, int timeoutMs = 60000);
