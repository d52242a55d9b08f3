#pragma once

#include "Updates/BackgroundDownloadSession.h"

class AutoUpdater;

// The background session's delegate: on the session's thread it reads the in-flight record,
// keeps resume data, moves and hashes the finished image; every change to the updater is
// posted to the main thread, where a late progress report finds the download already
// settled and is dropped.
class BackgroundUpdateDelegate final : public BackgroundDownloadSession::Delegate
{
public:
    explicit BackgroundUpdateDelegate(AutoUpdater *updater);

    void didWriteData(quint64 task, qint64 written, qint64 totalWritten, qint64 expected) override;
    void didFinishDownloading(quint64 task, int httpStatus, const QString &location) override;
    void didComplete(quint64 task, const std::optional<BackgroundDownloadSession::TaskError> &error) override;
    void didProduceResumeData(quint64 task, const QByteArray &resumeData) override;

private:
    template <typename F> void post(F step);

    AutoUpdater *m_updater;
};
