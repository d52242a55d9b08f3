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

    // The system's embedder, loaded on first use (any thread; later calls wait for the first)
    // and read-only afterwards. None when its data cannot be read, or when the application
    // object went while it loaded (the load stops then).
    static std::shared_ptr<const SentenceEmbedder> shared();
    // The Linux embedder over the WordNet files in `folder`; none when they are missing,
    // truncated or malformed, or when the application object goes meanwhile.
    static std::shared_ptr<const SentenceEmbedder> fromWordNet(const QString &folder);
    // Where Debian installs WordNet's data.
    static QString systemWordNetFolder();
};
