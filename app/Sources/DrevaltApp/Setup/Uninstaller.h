#pragma once

#include <functional>
#include <vector>

#include <QObject>
#include <QString>
#include <QStringList>

// Takes the product off this computer in one pass: unloads and deletes the LaunchAgents,
// puts relocated folders back from their local backups, deletes the shims and the state
// folders, and moves the bundles to the Trash. The data on the drive is never touched, and
// the move records stay while anything still lives there. Every failure is a log line and a
// problem; the run goes on to its end. Main thread; the file work runs on the pool.
class Uninstaller final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Uninstaller)

public:
    struct Phase {
        enum class Kind {
            Idle,
            StoppingService,
            RemovingService,
            Reverting, // text: the folder being reverted
            RemovingShims,
            RemovingConfig,
            TrashingApp,
            Done,
            Failed, // text: the message for the user
        };
        Kind kind = Kind::Idle;
        QString text;

        friend bool operator==(const Phase &, const Phase &) = default;
    };

    // A folder in the home that is one of our links into the drive.
    struct Relocation {
        QString path;
        QString target;
        bool parkedExists = false; // <path>.tandrel-old exists

        friend bool operator==(const Relocation &, const Relocation &) = default;
    };

    static constexpr int kLogLimit = 200;

    explicit Uninstaller(QObject *parent = nullptr);
    ~Uninstaller() override;

    bool revertRelocations = true;
    bool removeConfigAndLogs = true;
    bool moveAppToTrash = true;

    const Phase &phase() const;
    const QStringList &log() const;
    double fractionComplete() const;
    int revertSucceeded() const;
    int revertFailed() const;
    int revertWithoutBackup() const;
    bool isRunning() const;

    // The whole sequence; `done` gets true when it ended without a problem. One run at a time.
    void run(std::function<void(bool)> done = {});

    // The relocated folders found now, in the candidates' order. Reads the disk on the
    // caller's thread.
    static std::vector<Relocation> findRelocations();
    // Whether the storage service's job is loaded; `done` runs on the calling thread.
    static void isServiceLoaded(QObject *context, std::function<void(bool)> done);
    static bool stateFolderExists();

    // The folders examined for relocation, relative to the home, in order.
    static const QStringList &revertCandidates();

Q_SIGNALS:
    // Any published value changed.
    void changed();

private:
    struct Run;

    void appendLog(const QString &line);
    void appendLines(const QStringList &lines);
    void setPhase(Phase::Kind kind, const QString &text = {});
    void setFraction(double fraction);
    // `work` on the pool, then `then` with its result here, unless this object is gone.
    template<typename T> void onPool(std::function<T()> work, std::function<void(T)> then);

    void stopAgents(int index);
    void revert();
    void revertNext(std::vector<Relocation> list, size_t index);
    void removeShims();
    void removeStateFolders();
    void trashBundles();
    void finish();

    Phase m_phase;
    QStringList m_log;
    double m_fraction = 0.0;
    int m_revertSucceeded = 0;
    int m_revertFailed = 0;
    int m_revertWithoutBackup = 0;
    bool m_running = false;
    int m_problems = 0;
    // Folders this run left with their data still on the drive.
    QStringList m_leftOnDrive;
    std::function<void(bool)> m_done;
};
