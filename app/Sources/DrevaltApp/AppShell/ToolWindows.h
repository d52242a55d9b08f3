#pragma once

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

// The windows the application delegate creates on first demand and shows again on every
// later one: each field stays set after its window is closed. Destroying the set destroys
// the windows.
struct ToolWindows {
    QPointer<QWidget> log;
    QPointer<QWidget> rules;
    QPointer<QWidget> inspect;
    QPointer<QWidget> help;
    QMap<QString, QPointer<QWidget>> legalDocs;
    QPointer<QWidget> driveSelector;
    QPointer<QWidget> driveTransfer;
    QPointer<QWidget> transfers;
    QPointer<QWidget> uninstallWizard;
    QPointer<QWidget> storageInspector;
    QPointer<QWidget> apps;
    QPointer<QWidget> twoPane;
    QPointer<QWidget> charts;
    QPointer<QWidget> issues;
    QPointer<QWidget> autoRules;
    QPointer<QWidget> collabSync;
    QPointer<QWidget> snapshots;
    QPointer<QWidget> timeMachine;
    QPointer<QWidget> verifyConfiguration;
    QPointer<QWidget> junk;
    QPointer<QWidget> junkLightbox;
    QPointer<QWidget> about;
    QPointer<QWidget> simple;

    // Installed once, never removed.
    QPointer<QObject> simpleEscMonitor;
    QPointer<QObject> aboutEscMonitor;

    ToolWindows() = default;
    ToolWindows(const ToolWindows &) = delete;
    ToolWindows &operator=(const ToolWindows &) = delete;
    ~ToolWindows();
};
