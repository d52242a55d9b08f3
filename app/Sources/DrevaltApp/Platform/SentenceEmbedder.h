#pragma once

#include <memory>
#include <optional>
#include <vector>

#include <QString>

// Turns a sentence into a vector whose cosine similarity to another sentence's tells how
// close their meanings are. Vectors are only comparable with vectors of the same embedder.
class SentenceEmbedder
{
public:
    virtual ~SentenceEmbedder() = default;

    // None when the text has nothing the embedder knows how to place.
    virtual std::optional<std::vector<double>> vector(const QString &text) const = 0;
    // Two texts count as related when their similarity is strictly above this.
    virtual float relatedCut() const = 0;

    // How similar a question must be to the assistant's knowledge for each use of it (at
    // least this much passes), from the loosest to the strictest.
    struct KnowledgeCuts {
        // Passages that ground a model answer.
        double groundingNotes = 0;
        // Routing a question to an action.
        double intentRouting = 0;
        // The how-to offered beside a model answer.
        double howToAfterAnswer = 0;
        // Quoting a stored answer unchanged.
        double storedAnswer = 0;
    };
    virtual KnowledgeCuts knowledgeCuts() const = 0;

    // Whether vector() answers without first reading the embedder's data.
    virtual bool loaded() const;
    // Reads the data vector() needs when not yet read (vector() does so itself); false when it
    // cannot be read, and then vector() never gives one. Blocks: call it off the main thread.
    virtual bool load() const;

    // The system's embedder: none when its data files are missing. Its data (tens of
    // megabytes) is read on first use, by any thread (later callers wait for the first), and
    // kept from then on, read-only; a load the application object's going stopped is not
    // tried again.
    static std::shared_ptr<const SentenceEmbedder> shared();
    // An embedder over the WordNet files in `folder` that reads them on first use, as shared()
    // does; none when a file is missing.
    static std::shared_ptr<const SentenceEmbedder> onDemand(const QString &folder);
    // The Linux embedder over the WordNet files in `folder`; none when they are missing,
    // truncated or malformed, or when the application object goes meanwhile.
    static std::shared_ptr<const SentenceEmbedder> fromWordNet(const QString &folder);
    // Where Debian installs WordNet's data.
    static QString systemWordNetFolder();
};
