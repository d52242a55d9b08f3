#pragma once

#include <QString>

// The debug-upload PIN: 8 decimal digits kept as text in the user default
// "Velmora.debugUploadPIN", which nothing else writes. Support seals it into this install's
// debug target, so rotating it revokes that entry. Any thread.

inline constexpr char kDebugUploadPINKey[] = "Velmora.debugUploadPIN";
// Posted on the application bus (delivered on the main thread) after every rotation.
inline constexpr char kDebugUploadPINDidRotate[] = "Velmora.debugUploadPIN.didRotate";

// A fresh PIN; stores nothing.
QString generateDebugPIN();
// The stored PIN; a missing or damaged value is replaced by a fresh one first, silently.
QString currentDebugPIN();
// Stores a fresh PIN, posts the rotation notice once and answers the new PIN.
QString rotateDebugPIN();
