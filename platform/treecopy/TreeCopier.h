#pragma once

#include <map>
#include <string>
#include <sys/types.h>
#include <utility>

// Copies a tree as ditto does: folders, files, links as links (never followed), hard links kept
// as links among the copied files, FIFOs; with each item's mode, times (of links too), user
// extended attributes, POSIX ACLs and, when run as root, owner and group. Folders that exist at the
// destination are merged into, anything else there is replaced. The first failure stops the
// copy, with one line "<path>: <reason>" in `error`.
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
    bool copyItem(const std::string &from, const std::string &to, int depth, std::string &error);
    bool copyFile(const std::string &from, const std::string &to, const struct stat &info, std::string &error);
    bool copyAttributes(const std::string &from, const std::string &to, std::string &error);
    bool finish(const std::string &to, const struct stat &info, std::string &error);
    // After the mode: setting an access ACL sets the group bits from its mask, as the source has them.
    bool copyAcls(const std::string &from, const std::string &to, const struct stat &info, std::string &error);

    Options m_options;
    // Source (device, inode) of files with more than one link, to the first copy made.
    std::map<std::pair<dev_t, ino_t>, std::string> m_linked;
};
