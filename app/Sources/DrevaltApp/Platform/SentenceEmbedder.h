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

    // The system's embedder, loaded on first use (any thread; later calls wait for the first)
    // and read-only afterwards. None when its data cannot be read.
    static std::shared_ptr<const SentenceEmbedder> shared();
    // The Linux embedder over the WordNet files in `folder`; none when they are missing,
    // truncated or malformed.
    static std::shared_ptr<const SentenceEmbedder> fromWordNet(const QString &folder);
    // Where Debian installs WordNet's data.
    static QString systemWordNetFolder();
};
