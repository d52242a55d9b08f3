/*
 * Declares a widget that names the unsupported version and reports each of its three button
 * presses through a callback, with press methods that trigger the same callbacks from code.
 */
#pragma once

#include <functional>

#include <QString>
#include <QWidget>

#include "Updates/ManifestV2.h"

class QPushButton;

// Stands in for the forced-update prompt until it is built: one button per action.
class UpdateRequiredPromptViewFake final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UpdateRequiredPromptViewFake)

public:
    // Taken by value and moved into the button connections at construction; any of them may be
    // empty.
    struct Actions {
        std::function<void()> updateSucceeded;
        std::function<void()> recheckFoundCurrent;
        std::function<void()> quit;
    };

    UpdateRequiredPromptViewFake(
        const ManifestV2 &manifest, const QString &currentVersion, Actions actions, QWidget *parent = nullptr);

    QString currentVersion() const;
    void pressUpdateSucceeded();
    void pressRecheckFoundCurrent();
    void pressQuit();

private:
    QString m_currentVersion;
    QPushButton *m_updated = nullptr;
    QPushButton *m_recheck = nullptr;
    QPushButton *m_quit = nullptr;
};
