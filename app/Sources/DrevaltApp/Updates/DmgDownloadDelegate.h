#pragma once

#include <functional>
#include <optional>

#include <QByteArray>
#include <QFile>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

// What a cut-off download leaves for the next attempt: the address, the validator the
// server gave (ETag, else Last-Modified) and the partial file, whose length is the offset.
struct DownloadResumeData {
    QUrl url;
    QByteArray validator;
    QString partialPath;
};

// Why an attempt failed, and what it left to resume from.
struct DownloadFailure {
    QString description;
    std::optional<DownloadResumeData> resumeData;
};

// One foreground download of an update image: a network manager of its own, the bytes
// in <dest>.part and, once the whole body is in, that file renamed to `dest`. A transfer
// that stalls for 60 seconds or runs past 30 minutes (both scaled by the test hook) is
// cut off. Lives on the main thread; deletes itself once it has reported.
class DmgDownloadDelegate final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DmgDownloadDelegate)

public:
    // Null failure: the file is at `dest`.
    using Completion = std::function<void(const std::optional<DownloadFailure> &failure)>;

    DmgDownloadDelegate(QString dest, std::function<void(double)> onProgress, Completion completion, QObject *parent);
    ~DmgDownloadDelegate() override;

    // Starts the transfer; resumes from `resumeData` when it names this address and the
    // partial file of `dest`, and that file is still there.
    void start(const QUrl &url, const std::optional<DownloadResumeData> &resumeData);

    // "bytes <first>-<last>/<total|*>": the first offset and the total (-1 when unknown);
    // none when the header is not of that form.
    static std::optional<std::pair<qint64, qint64>> parseContentRange(const QByteArray &header);

    // Where the bytes of a download to `dest` collect.
    static QString partialPathFor(const QString &dest);

private:
    void onMetaData();
    void onReadyRead();
    void onFinished();
    void fail(const QString &description, bool resumable);
    void complete(const std::optional<DownloadFailure> &failure);

    QString m_dest;
    std::function<void(double)> m_onProgress;
    Completion m_completion;
    bool m_finished = false;
    std::optional<QString> m_moveError;

    QNetworkAccessManager *m_network = nullptr;
    QPointer<QNetworkReply> m_reply;
    QTimer *m_resourceTimer = nullptr;
    QFile m_partial;
    QUrl m_url;
    qint64 m_offset = 0;
    qint64 m_received = 0;
    qint64 m_expected = -1;
    QByteArray m_validator;
    int m_httpStatus = 0;
    bool m_writing = false;
    bool m_timedOut = false;
};
