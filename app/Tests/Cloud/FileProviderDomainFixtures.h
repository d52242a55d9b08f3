#pragma once

#include <functional>
#include <optional>

#include <QString>
#include <QTemporaryDir>

#include "Platform/FileProviderDomain.h"

// A throw-away Velmora.app whose plug-ins folder holds the file-provider extension, used by
// this process while it lives (the build's bundle again afterwards).
class ExtensionBundle
{
public:
    enum class Extension {
        // The build's real VelmoraFileProvider.
        Real,
        // Ends with status 1 at once, saying why on standard error.
        ExitsOne,
        // Runs and never mounts.
        NeverMounts,
        // No plug-in at all.
        None,
    };
    explicit ExtensionBundle(Extension extension);
    ~ExtensionBundle();
    ExtensionBundle(const ExtensionBundle &) = delete;
    ExtensionBundle &operator=(const ExtensionBundle &) = delete;

    QString path() const;

private:
    QTemporaryDir m_dir;
};

// Waits (60 s at most) for one domain operation's completion; its error, and on which thread
// the completion ran.
struct DomainOutcome {
    bool completed = false;
    bool onMainThread = false;
    std::optional<FileProviderDomain::Error> error;
};
DomainOutcome awaitDomain(const std::function<void(FileProviderDomain::Completion)> &operation);

// At the end of a test: both domains removed and whatever is still mounted under
// ~/Library/CloudStorage unmounted, so that nothing outlives the test even when it failed.
class DomainCleanup
{
public:
    DomainCleanup() = default;
    ~DomainCleanup();
    DomainCleanup(const DomainCleanup &) = delete;
    DomainCleanup &operator=(const DomainCleanup &) = delete;
};

// The file-system type mounted on the path; none when nothing is.
std::optional<QString> mountTypeAt(const QString &path);
// True when a process of this pid still runs (a zombie counts as ended).
bool processRuns(qint64 pid);
