#pragma once

#include <string>

// PKZip archives of a tree, as ditto -c -k and -x -k make and read them, through libzip. Each
// entry keeps its Unix mode (folders, files, links) and modification time; user extended
// attributes travel as AppleDouble files under __MACOSX/ ("__MACOSX/<folder>/._<name>"), whose
// attributes block ("ATTR") holds name and value pairs. Extraction skips each entry that is
// absolute, climbs with "..", lies below a link the archive makes or would be written through
// something other than a folder it finds below the destination, unpacks the rest, and then
// fails naming how many it skipped.
namespace ZipArchive
{

struct CreateOptions {
    bool keepParent = false; // entries under "<source's name>/", that folder first
    bool attributes = true;
};

bool create(const std::string &source, const std::string &archive, const CreateOptions &options, std::string &error);
bool extract(const std::string &archive, const std::string &destination, std::string &error);

} // namespace ZipArchive
