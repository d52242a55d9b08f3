#pragma once

class QThreadPool;

// The threads of the app relocation engine's long work: external programs, file counting, the
// manifest reads of launch recovery and waits for another process's relocator lock. Never
// destroyed, so a worker blocked on a hung program does not hold up the process's exit.
QThreadPool &engineWorkers();
