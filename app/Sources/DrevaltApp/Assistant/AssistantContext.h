#pragma once

#include <QString>

class AssistantSources;

// The facts text the language model answers from: short plain lines on the disks, the
// automatic actions and their schedule, the accounts, apps and snapshots, the last clean-up
// and the all-time total, the background work, and the machine itself, read afresh at every
// call. The capitalised words keep the model from mixing up kinds of clean-up and figures.
// Lines whose facts cannot be read are left out. Main thread.
QString assistantContext(const AssistantSources &sources);
