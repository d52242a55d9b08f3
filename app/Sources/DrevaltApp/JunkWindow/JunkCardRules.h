#pragma once

#include <QDateTime>
#include <QString>

#include "Junk/JunkItem.h"

// The rules behind a scrap's card in the Zozi Zore grid, kept apart from the widgets.
namespace JunkCardRules
{

// The time left until `expiresAt`: "<1m" under a minute (or past), then whole minutes,
// hours and days, fractions cut off ("59m", "23h", "180d").
QString remainingLifetimeText(const QDateTime &expiresAt, const QDateTime &now);
// The symbol naming the scrap's kind; a link shows "link".
QString kindSymbol(const JunkItem &item);
// The edit button is offered for text, notes and pictures.
bool takesEdit(JunkKind kind);
// The send button: Penwick answers, and the text or note has text.
bool showsSend(const JunkItem &item, bool assistantAvailable);

// A file the paired device offers that has not been fetched.
bool awaitsReceive(const JunkItem &item);
// "Receiving" for an offered file being fetched, "Sending" otherwise.
QString transferWord(const JunkItem &item);
// The fraction as a whole percentage, halves away from zero.
int transferPercent(double progress);
// "Receiving… 13%".
QString progressText(const JunkItem &item);
// "Receive", with the file-style size in brackets when there is one.
QString receiveTitle(qint64 sizeBytes);

// Where a file of a group stands on disk, and the path the card uses for it.
struct FileCheck {
    enum class Status { Present, Moved, Missing };
    Status status = Status::Missing;
    QString shownPath;
    bool operator==(const FileCheck &) const = default;
};
FileCheck checkFile(const QString &path);

// The lifetime pill drawn as chosen: the preset nearest the scrap's lifetime.
JunkTTL selectedLifetime(double ttlSeconds);
// The pin pill: "Unpin" with "pin.slash" on a pinned scrap, "Pin to top" with "pin" otherwise.
struct PinPill {
    QString title;
    QString symbol;
};
PinPill pinPill(bool pinned);

// The card's scale animations. The copy flash springs (response 0.28 s, damping fraction 0.55):
// the share of the way covered `seconds` after the change, overshooting before it settles,
// within a thousandth of the end by kSpringSettleMs. Hovering eases out over kHoverEaseMs: the
// share covered at `fraction` of that time.
constexpr int kSpringSettleMs = 600;
constexpr int kHoverEaseMs = 140;
double springProgress(double seconds);
// The same for any spring: its response in seconds and its damping fraction (below 1).
double springProgress(double seconds, double response, double dampingFraction);
double easeOutProgress(double fraction);

} // namespace JunkCardRules
