#pragma once

#include <string>

// Copies a tree as ditto does: folders, files, links as links (never followed), hard links kept
// as links among the copied files, FIFOs; with each item's mode, times (of links too), user
// extended attributes, POSIX ACLs and, when run as root, owner and group. Folders that exist at the
// destination are merged into, anything else there is replaced. The first failure stops the
// copy, with one line "<path>: <reason>" in `error`. One thread lists the folders while several
// copy the files, each file in the kernel and its metadata through its open descriptor; a
// folder's own metadata is set once everything in it is done.
class TreeCopier
{
public:
    struct Options {
        bool attributes = true; // user.* extended attributes (--rsrc; --norsrc drops them)
        bool dropQuarantine = false; // --noqtn: leave user.com.apple.quarantine behind
        bool owners = false; // lchown to the source's owner and group (root only)
        bool acls = true; // POSIX access and default ACLs (--acl; --noacl drops them)
    };

    explicit TreeCopier(Options options);

    bool copy(const std::string &from, const std::string &to, std::string &error);

private:
    Options m_options;
};
