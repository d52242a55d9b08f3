#pragma once

#include <functional>

#include <QDateTime>

#include "Foundation/BackgroundJobsStore.h"

class TempHome;

// A jobs store over the home's jobs and issues files, loading nothing at start, on `clock`.
BackgroundJobsStore::Options homeJobsOptions(const TempHome &home, std::function<QDateTime()> clock);
