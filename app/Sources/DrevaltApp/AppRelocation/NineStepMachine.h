#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QString>

struct EngineJob;

// Moves one application to the drive for one engine job: a pre-check, then nine steps that
// undo themselves when one fails. Made for one job and run once, on the main thread.
class NineStepMachine
{
public:
    // None: the move committed; else the sentence of the error that ended it, after the undo.
    using Done = std::function<void(std::optional<QString> failure)>;

    virtual ~NineStepMachine() = default;
    // `done` runs exactly once, on the main thread.
    virtual void run(Done done) = 0;

    using Factory = std::function<std::unique_ptr<NineStepMachine>(const EngineJob &job)>;
    // The machine the engine makes for each job.
    static Factory defaultFactory();
};
