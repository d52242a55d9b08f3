#pragma once

#include <memory>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "Support/DriveFixture.h"

// A btrfs image with a snapper configuration of its own (named for this test only), removed
// again at the end: the snapshots the tmutil stand-in lists when pointed at `config()`.
class SnapperVolume
{
public:
    SnapperVolume();
    ~SnapperVolume();
    SnapperVolume(const SnapperVolume &) = delete;
    SnapperVolume &operator=(const SnapperVolume &) = delete;

    // Empty when it could be made; else why not (no snapper, no btrfs, no mounting).
    const QString &skipReason() const
    {
        return m_skipReason;
    }
    const QString &config() const
    {
        return m_config;
    }

    // snapper on this configuration, without the system bus; its exit status, and its output
    // merged into `output` when given.
    int snapper(const QStringList &args, QByteArray *output = nullptr) const;
    // A snapshot of `type` ("single", "pre"); its number, or -1.
    int create(const QString &type, const QString &description) const;

private:
    std::unique_ptr<DriveFixture> m_drive;
    QString m_config;
    QString m_skipReason;
    bool m_configured = false;
};

// Skips the current test when the volume could not be made.
#define VELMORA_REQUIRE_SNAPPER(volume)                                                                                \
    do {                                                                                                               \
        if (!(volume).skipReason().isEmpty())                                                                          \
            GTEST_SKIP() << (volume).skipReason().toStdString();                                                       \
    } while (false)
