#pragma once

#include <vector>

#include <QString>

// One cloud provider's local folder on this computer.
struct CloudRoot {
    // The provider's name as listed.
    QString label;
    QString path;

    friend bool operator==(const CloudRoot &, const CloudRoot &) = default;
};

// The cloud folders found on this computer, in display order (the service script's
// `list-cloud-roots`). Main thread only.
class CloudRoots
{
public:
    virtual ~CloudRoots() = default;
    // The list last published.
    virtual std::vector<CloudRoot> roots() const = 0;
    // Lists the folders again, started and not awaited.
    virtual void refresh() = 0;

    static CloudRoots &shared();
};
