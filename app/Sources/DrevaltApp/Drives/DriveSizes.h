#pragma once

#include <QString>

#include "Drives/Drive.h"

// A listed drive's size figures, as every drive list writes them: the bytes the script
// measured, through the shared byte-count formatter, so a drive reads as Inspect reads it;
// from a listing without bytes, its mebibytes as whole gigabytes (remainder dropped).
namespace DriveSizes
{

QString freeText(const Drive &drive);
QString totalText(const Drive &drive);

} // namespace DriveSizes
