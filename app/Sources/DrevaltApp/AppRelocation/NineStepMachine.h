#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QString>

#include "AppCatalogue/AppCopyIdentity.h"
#include "AppCatalogue/AppMoveManifest.h"
#include "AppRelocation/AppRelocatorEngine.h"
#include "AppRelocation/EngineError.h"

// Moves one application bundle to the drive for one engine job and leaves a link at its old
// place: a pre-check that writes nothing, then nine steps (record, reserve, copy, verify,
// quarantine, link, register, probe, commit), saving the job's app-move manifest as the phase
// advances so launch recovery can take up an interrupted move. The first failing step is
// undone by the rollback from what it finds on disk. Made for one job, run once, on the main
// thread; programs and file counting run on the engine's workers while a step waits.
class NineStepMachine final : public std::enable_shared_from_this<NineStepMachine>
{
public:
    // A step's end: none, go on; else the error's sentence.
    using Next = std::function<void(std::optional<QString> error)>;
    struct Failure {
        QString reason;
        // The pre-check refused the job: nothing was written and nothing undone.
        bool refusedBeforeStart = false;
    };
    using Done = std::function<void(std::optional<Failure> failure)>;

    static constexpr const char *kRelocatedAttribute = kAppCopyMarkAttribute;
    static constexpr const char *kQuarantineAttribute = "com.apple.quarantine";

    static std::shared_ptr<NineStepMachine> create(const EngineJob &job);
    ~NineStepMachine();
    NineStepMachine(const NineStepMachine &) = delete;
    NineStepMachine &operator=(const NineStepMachine &) = delete;

    const EngineJob &job() const;
    const AppMoveManifest &manifest() const;

    // The pre-check, then the steps in order; the first failure is rolled back, then reported.
    // `done` runs exactly once, on the main thread.
    void run(Done done);

    // Refuses a job whose bundle is missing, a link or no folder, whose copy already exists on
    // the drive, or whose working folder is missing: the refusal, or none. Reads only.
    std::optional<EngineError> preflight() const;

    void step1Record(Next next);
    void step2Reserve(Next next);
    void step3Copy(Next next);
    void step4Verify(Next next);
    void step5Quarantine(Next next);
    void step6Link(Next next);
    void step7(Next next);
    void step8Probe(Next next);
    void step9Commit(Next next);

    // Where the bundle is set aside until the move commits:
    // ~/.velmora/quarantine/apps/<bundle identifier>.<startedAt with "-" for ":">.
    QString quarantineURL() const;
    // The quarantine name's first part: the bundle identifier as one safe file-name part
    // ("unknown" without one), followed by ".". Launch recovery and the reclaim look for it.
    static QString quarantinePrefix(const std::optional<QString> &bundleID);
    // The date part of a quarantine name, as the machine writes it.
    static QString quarantineDateText(const QDateTime &at);

    // Undoes a failed move from what is on disk; never fails. Called once by run().
    void rollback(const QString &reason, std::function<void()> done);
    // Leaves the note that tells the user where the bundle is; never fails.
    void writeOrphanBreadcrumb(const QString &reason, const QString &error) const;
    // The item at the bundle's old place is itself a link.
    bool sourceIsSymlink() const;

private:
    explicit NineStepMachine(const EngineJob &job);

    QString sourcePath() const;
    QString destinationFolder() const;
    QString workingFolder() const;
    // Where the copy's folders must all be real folders of the drive from: the current drive
    // when the destination lies on it, else the folder above the working folder.
    QString driveRoot() const;
    QString destinationPath() const;
    // The drive-loss sentence when the drive root is no longer the drive this move writes to:
    // not a mount point, on the home's own device (a bare mount point), or another volume than
    // the one recorded. Remembers the loss for the rollback.
    std::optional<QString> driveLoss();
    // The drive root is a mount point in the mount table, on another device than the home.
    bool driveRootIsMounted() const;
    // Opens the folder that holds the source, once: the copy reads the bundle through it.
    void pinSourceFolder();
    // The source as the copy reads it: through the folder held open, else by its path.
    QString pinnedSourcePath() const;
    // Why the source's folder is no longer the one held open (a link or another folder put in
    // its place since the pre-check), or none.
    std::optional<QString> sourceFolderSwap() const;
    // Opens the destination folder from the drive root one real folder at a time, no link
    // followed and every one on the root's device; the copy is made and checked through it.
    std::optional<QString> holdDestinationFolder();
    // The copy's place as the copy program reaches it: inside the folder held open.
    QString heldDestinationPath() const;
    // Makes the copy's top folder inside the held folder, failing when anything is there
    // already, and records its identity before anything is copied into it.
    std::optional<QString> claimCopy();
    // Why the destination's path no longer leads to the folder held open and the copy made in
    // it (another drive at the mount point, a link put in a folder's place), or none.
    std::optional<QString> destinationSwap() const;
    // The first of these that holds: the drive's loss, a source or a destination swap.
    std::optional<QString> offTrack();
    void save();
    // Runs the steps from `index` on, then calls `done`.
    void runFrom(std::size_t index, Done done);
    void recordCommit();

    EngineJob m_job;
    AppMoveManifest m_manifest;
    // A step found the drive gone: the rollback parks the move for the relocator's resume.
    bool m_driveLost = false;
    int m_sourceFolder = -1;
    bool m_sourceFolderPinned = false;
    bool m_sourceFolderFollowed = false;
    int m_destinationFolder = -1;
};
