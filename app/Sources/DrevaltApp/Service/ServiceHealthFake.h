#pragma once

class QObject;

// Stands in for the service-health rows until they exist: only the status model they read.
class ServiceHealth
{
public:
    // The process-wide reference the rows read the service state through; recorded.
    static void setStatusModel(QObject *model);
};
