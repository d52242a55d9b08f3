#pragma once

// What the drive-to-drive window does: move everything to a new drive, or copy it to a second one.
enum class TransferMode { Transfer, Backup };
