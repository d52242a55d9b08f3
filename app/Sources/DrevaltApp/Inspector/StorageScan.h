#pragma once

#include <optional>
#include <variant>

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThreadPool>
#include <QUuid>

class QProcess;

// The storage inspector's list: runs `~/.velmora/velmora.sh scan-storage` and reads its
// line-delimited JSON while the script runs. Rows arrive in output order and are sorted by
// size, largest first, once the script has ended. Published state changes on the main thread
// only; the output is split and parsed on a worker of its own, one apply per chunk. There is
// no cancel: a run ends when the script exits.
class StorageScan final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StorageScan)

public:
    // One scanned location. Every applied row frame makes a new id, so no two rows are equal.
    struct Row {
        QUuid id;
        QString path;
        QString label;
        qint64 sizeBytes = 0;
        bool actionable = false;

        friend bool operator==(const Row &, const Row &) = default;
    };

    struct PhaseFrame {
        QString name;
        qint64 totalBytes = 0;
        qint64 probed = 0;

        friend bool operator==(const PhaseFrame &, const PhaseFrame &) = default;
    };
    struct RowFrame {
        QString path;
        QString label;
        qint64 sizeBytes = 0;
        bool actionable = false;

        friend bool operator==(const RowFrame &, const RowFrame &) = default;
    };
    // One parsed output line.
    using ParsedFrame = std::variant<PhaseFrame, RowFrame>;

    static inline const QString kDonePhase = QStringLiteral("done");
    static inline const QString kStartedPhase = QStringLiteral("started");

    explicit StorageScan(QObject *parent = nullptr);
    // A script still running goes on; what it writes later is read and dropped.
    ~StorageScan() override;

    // Published.
    const QList<Row> &rows() const;
    bool isRunning() const;
    bool hasScannedOnce() const;
    const QString &phase() const;
    qint64 totalBytes() const;
    qint64 probedCount() const;
    const std::optional<QString> &lastError() const;

    // Starts a run; ignored while one runs. Main thread.
    void start();

    // Pure, any thread: a frame, or nothing for a line that is not one.
    static std::optional<ParsedFrame> parseFrame(const QByteArray &line);
    // Main thread: rows are appended in order, a "done" phase sets the totals.
    void applyFrames(const QList<ParsedFrame> &frames);

Q_SIGNALS:
    // Any published property changed.
    void changed();
    // The end-of-scan step has run (rows sorted, hasScannedOnce set).
    void scanEnded();

private:
    void handleTermination();
    void launchFailed(const QString &reason);

    QList<Row> m_rows;
    bool m_isRunning = false;
    bool m_hasScannedOnce = false;
    QString m_phase;
    qint64 m_totalBytes = 0;
    qint64 m_probedCount = 0;
    std::optional<QString> m_lastError;
    // The child of the latest successful launch; kept until the next one.
    QPointer<QProcess> m_process;
    quint64 m_run = 0;
    // One worker, so chunks are parsed and handed back in the order they were read.
    QThreadPool m_parser;
};
