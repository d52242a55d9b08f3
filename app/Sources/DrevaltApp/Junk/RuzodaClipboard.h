#pragma once

// What Zozi Zore's clipboard work needs of the peer bridge's clipboard sharing.
class RuzodaClipboard
{
public:
    // The bridge's one clipboard sharing, created on first use.
    static RuzodaClipboard &shared();

    virtual ~RuzodaClipboard() = default;
    // When set, the next clipboard change the bridge sees is not sent to paired devices.
    virtual bool suppressNextOutgoing() const = 0;
    virtual void setSuppressNextOutgoing(bool suppress) = 0;
    // Starts or stops the bridge's own clipboard poll after a sharing switch changed.
    virtual void updateClipboardWatch() = 0;
};
