#pragma once

#include <optional>

#include <QString>

#include "Relocation/AutoSyncPolicy.h"
#include "Relocation/RelocatedItem.h"

// What the relocated-items panel offers and says for an item, by its verdict and its
// auto-sync policy. Pure.
namespace RelocatedItemRules
{

struct Warning {
    QString text;
    QString symbol;
    bool severe = false; // red octagon where move back is not offered, else orange triangle
};

// Intact, orphaned and layout-mismatched copies can come back.
bool moveBackOffered(RelocatedItem::Integrity integrity);
// Orphaned, missing and empty ones may be deleted (the store's own test).
bool deleteOffered(RelocatedItem::Integrity integrity);
// None for an intact copy.
std::optional<Warning> warning(RelocatedItem::Integrity integrity);
// The verdict's warning, else one counting the item's missing links; none for a whole item.
std::optional<Warning> warning(const RelocatedItem &item);

// The message of the "Delete broken relocation?" alert; empty without an item.
QString deleteConfirmationMessage(const std::optional<RelocatedItem> &item);

enum class SyncIconState { NotEnrolled, On, Paused };

SyncIconState syncIconState(const std::optional<AutoSyncPolicy> &policy);
QString symbol(SyncIconState state);
QString helpText(SyncIconState state);
// The row's own help around the icon without a policy.
inline const QString kNotEnrolledRowHelp = QStringLiteral(
    "No auto-sync for this folder. Click to enrol — new files written here will move to NVMe automatically.");

} // namespace RelocatedItemRules
