#pragma once

#include <utility>

#include <QList>
#include <QString>
#include <QStringList>

// Every text the Accounts tab shows: the list and details, the removal dialog, the connection
// test's explanations and the S3 warnings. Those marked Markdown are inline Markdown; the rest
// are plain. Paragraph builders take what they name and fill it in as given.
namespace AccountTexts
{

// List and details.
QString noAccountsTitle();
QString noAccountsDetail();
QString addCloudAccount();
QString rcloneFirstNote();
QString selectPlaceholder();
QString nameLabel();
QString typeLabel();
QString pathLabel();
QString testConnection();
QString edit();
QString remove();
QString cancel();
// "<name>:", the rclone path of the account's root.
QString accountPath(const QString &name);

// Removal. `jobs` are (source, destination) of the affected transfers, in queue order.
QString removeConfirmationTitle(const QString &name, qsizetype affected);
QString removeConfirmationMessage(const QList<std::pair<QString, QString>> &jobs);
QString removeButtonTitle(qsizetype affected);
// A path of fewer than 47 user-perceived characters whole; a longer one as "…" and its last 44.
QString shortenedPath(const QString &path);
QString removalFailed(const QString &name);

// Connection test.
QString copyError();
QString copied();
// "Raw error: <raw>", the closing paragraph of every composed message.
QString rawError(const QString &raw);
QString expressTestNote(const QString &endpoint);
QString s3ScopedPolicy();
QString refusedRemote(const QString &target, const QString &protocolWord);
QString refusedLoopbackLead(const QString &target);
QString refusedLoopbackPort(const QString &port); // Markdown
QString refusedLoopbackDocker(); // Markdown
QString refusedLoopbackFtpHint(const QString &port); // Markdown
QString refusedLoopbackReachable(const QString &hostPort); // Markdown
QString unreachable(const QString &target, const QString &protocolWord);
QString hostKeyChanged();
// The four lines of the rejected-authentication checklist and the Terminal check. Markdown.
QString authenticationRejectedLead();
QStringList authenticationRejectedChecks();
QString authenticationRejectedSanityCheck();
QString authenticationFailed();

// S3 checks.
QString regionWarningTitle();
QString regionWarningText(const QString &region, const QString &regionalHost, const QString &suggested); // Markdown
QString patchingRegion();
QString useSuggestedRegion(const QString &suggested);
QString patchRegionFailed(const QString &output);
QString expressWarningTitle();
QString expressWarningText();
QString storageClassesLink();
QString bucketWarningTitle();
QString bucketWarningText(const QString &name); // Markdown
QString editBucket();

} // namespace AccountTexts
