#pragma once

#include <QWidget>

class QLabel;
struct ServiceStatus;

// "<n> rules", "<n> apps", the daily run hour and the application's version, on one line.
class CountersLine final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CountersLine)

public:
    explicit CountersLine(const QString &version, QWidget *parent = nullptr);

    void render(const ServiceStatus &status);
    QString rulesText() const;
    QString appsText() const;
    QString dailyRunText() const;
    QString versionText() const;

private:
    QLabel *m_rules = nullptr;
    QLabel *m_apps = nullptr;
    QLabel *m_dailyRun = nullptr;
    QLabel *m_version = nullptr;
};
