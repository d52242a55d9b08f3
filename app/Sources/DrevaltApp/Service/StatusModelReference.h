#pragma once

#include <QPointer>

class StatusModel;

// The process-wide weak reference to the application's status model: empty at start, set by
// the application delegate at launch, empty again once the model is gone. Main thread only.
QPointer<StatusModel> &statusModelReference();
