#pragma once

#include <QString>
#include <QtGlobal>

// Byte counts as the user reads them, in the two count styles of the platform's formatter:
// file sizes in decimal units (1 KB = 1,000 bytes) and memory sizes in binary units
// (1 KB = 1,024 bytes). Adaptive precision, never zero-padded: no fraction for KB, one digit
// for MB, two from GB up; "Zero KB" for nothing; grouped thousands ("5,500 TB").
class ByteCountFormatter
{
public:
    enum class CountStyle { File, Memory };
    enum class Unit { Bytes, KB, MB, GB, TB, PB };

    CountStyle countStyle = CountStyle::File;
    // The units allowed, smallest to largest; a count beyond the largest stays in it.
    Unit smallestUnit = Unit::Bytes;
    Unit largestUnit = Unit::TB;
    // A count of 0 reads "Zero KB" rather than "0 bytes".
    bool allowsNonnumericFormatting = true;

    QString string(qint64 byteCount) const;
};
