#pragma once

#include <string>

// PKZip archives of a tree, as ditto -c -k and -x -k make and read them, through libzip. Each
// entry keeps its Unix mode (folders, files, links) and modification time; user extended
// attributes travel as AppleDouble files under __MACOSX/ ("__MACOSX/<folder>/._<name>"), whose
// attributes block ("ATTR") holds name and value pairs. Extraction refuses the whole archive,
// before it writes anything, when an entry is absolute, climbs with "..", or lies below a link
// the archive makes; below the destination it never writes through a link it finds there.
namespace ZipArchive
{

struct CreateOptions {
    bool keepParent = false; // entries under "<source's name>/", that folder first
    bool attributes = true;
};

bool create(const std::string &source, const std::string &archive, const CreateOptions &options, std::string &error);
bool extract(const std::string &archive, const std::string &destination, std::string &error);

} // namespace ZipArchive
