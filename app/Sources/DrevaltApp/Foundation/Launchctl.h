#pragma once

#include <functional>

#include "Foundation/ProcessRunner.h"

// The storage service's LaunchAgent through launchctl (PlatformTools), fixed argument lists
// and limits, no extra environment. Completions run on the calling thread like runProcess's.

// `unload <plist>` (10 s, result ignored: a job that was not loaded is fine), then, once that
// has ended, `load <plist>` (10 s); completes with the load's result.
void launchctlReload(const QString &plistPath, QObject *context, ProcessCompletion done);

// `unload <plist>` (10 s).
void launchctlUnload(const QString &plistPath, QObject *context, ProcessCompletion done);

// `kickstart -k gui/<real uid>/<label>` (15 s).
void launchctlKickstart(const QString &label, QObject *context, ProcessCompletion done);

// `list <label>` (5 s): true exactly when it exits 0, i.e. the job is loaded in the user's
// domain; false for every failure, a launchctl that cannot start included.
void launchctlList(const QString &label, QObject *context, std::function<void(bool loaded)> done);
