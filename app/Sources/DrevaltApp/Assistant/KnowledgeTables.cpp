// The knowledge index's built-in intent phrases and passages, word for word.
#include "Assistant/KnowledgeIndex.h"

using namespace Qt::StringLiterals;

// Pairs each action with example requests in a user's own words, kept as raw text: nothing is
// scored or normalised here. Each of the twelve actions has exactly one entry, which holds all its
// phrases; the list is not a map, so a second entry for the same action would be accepted without
// complaint. The same twelve actions each have at least one passage in builtInPassages(), so an
// action added here needs one there too if both tables are to keep covering the same set.
const QList<std::pair<SimpleActionID, QStringList>> &KnowledgeIndex::builtInIntents()
{
    static const QList<std::pair<SimpleActionID, QStringList>> intents {
        { SimpleActionID::FreeUpSpace,
            {
                u"free up space on my mac"_s,
                u"my disk is full, clean it"_s,
                u"tidy up my computer"_s,
                u"run a cleanup"_s,
                u"clear caches and junk"_s,
                u"do I need to clean my mac"_s } },
        { SimpleActionID::ReviewApps,
            {
                u"move my big apps to the external drive"_s,
                u"which apps are taking space"_s,
                u"offload an app I don't use"_s,
                u"relocate applications"_s,
                u"uninstall an app"_s } },
        { SimpleActionID::WhatsUsingSpace,
            {
                u"what is taking up all my space"_s,
                u"show the biggest files and folders"_s,
                u"where did my storage go"_s,
                u"find large items on disk"_s } },
        { SimpleActionID::BrowseTier,
            {
                u"see both drives together"_s,
                u"browse my mac and external drive side by side"_s,
                u"move a folder to the other drive"_s } },
        { SimpleActionID::CloudTransfers,
            {
                u"sync my files to google drive"_s,
                u"connect my dropbox account"_s,
                u"push my stuff to amazon s3"_s,
                u"upload files to onedrive"_s,
                u"copy files to my cloud account"_s,
                u"set up an ftp connection"_s,
                u"sync to icloud"_s } },
        { SimpleActionID::OptimizeCloud,
            {
                u"keep my cloud files online only"_s,
                u"stop downloading every cloud file"_s,
                u"save space from icloud documents"_s } },
        { SimpleActionID::ReclaimSnapshots,
            {
                u"reclaim space from old local backups"_s,
                u"delete old snapshots"_s,
                u"old time machine local copies are using space"_s,
                u"thin local snapshots"_s } },
        { SimpleActionID::UsageHistory,
            {
                u"show my storage over time"_s,
                u"how has my disk usage changed"_s,
                u"storage history charts"_s } },
        { SimpleActionID::ManageDrive,
            {
                u"move everything to a new external drive"_s,
                u"switch to a bigger drive"_s,
                u"transfer my data to another disk"_s } },
        { SimpleActionID::BackUp,
            {
                u"back up everything to another drive"_s,
                u"make a clone of my drive"_s,
                u"create a spare copy on a second disk"_s } },
        { SimpleActionID::ViewActivity,
            {
                u"what is running in the background"_s,
                u"show me recent activity and logs"_s,
                u"is anything failing"_s,
                u"why isn't something working"_s,
                u"show me the last cleanup logs"_s,
                u"any errors"_s,
                u"what's going on"_s } },
        { SimpleActionID::EditRules,
            {
                u"edit the automatic move rules"_s,
                u"change what gets moved automatically"_s,
                u"pause automatic moves"_s,
                u"set up an auto-move rule"_s } },
    };
    // The reference stays valid until static objects are destroyed at exit, and the list is const,
    // so callers can keep reading it without a copy or a lock. A caller that needs its own list
    // can copy it cheaply, because QList shares its data until one side writes.
    return intents;
}

// Unlike the intents, an action may occur more than once here: ReviewApps and CloudTransfers have
// two passages each, a short how-to first and a special case second (apps that update themselves,
// S3-compatible services). A lookup by action must therefore expect several matches. The key can
// also be empty, as in the last entry, whose advice about the keyboard shortcut belongs to no
// screen, so it has to be checked before it is dereferenced.
const QList<std::pair<std::optional<SimpleActionID>, QString>> &KnowledgeIndex::builtInPassages()
{
    // The sentences name buttons, tabs and menu entries literally, such as "Run Quillo" or "Browse
    // Both Drives". Nothing ties them to the interface at compile time, so renaming a control
    // means editing the passage by hand. Several passages contain em dashes, which come out right
    // only when the compiler reads this source as UTF-8.
    static const QList<std::pair<std::optional<SimpleActionID>, QString>> passages {
        { SimpleActionID::FreeUpSpace,
            u"Quillo is the one-tap safe routine: clears caches and rarely-used files, reclaims old local backups, keeps cloud files online-only. Open it from the Run Quillo button on Home."_s },
        { SimpleActionID::ReviewApps,
            u"Move large apps to the fast external drive (they still open normally) or offload rarely-used ones. Open the Apps tab."_s },
        { SimpleActionID::ReviewApps,
            u"Apps that update themselves — browsers, Electron editors and chat apps, anything with a built-in updater — keep working after being moved to the external drive. While that drive is disconnected, a moved app can't reach its own files, so the app's own updater may ask for your password or Touch ID to add a helper tool. That prompt is from the app, not Velmora, and it is safe to cancel. Reconnect the drive, or move the app back to internal storage from the Moved tab. Apps that update very often are best kept on internal storage."_s },
        { SimpleActionID::WhatsUsingSpace,
            u"Storage Inspector shows the biggest things using your disk; open it from the More menu under What's Using Space."_s },
        { SimpleActionID::BrowseTier,
            u"Browse your Mac and the fast drive side by side as one space; open Browse Both Drives from the More menu."_s },
        { SimpleActionID::CloudTransfers,
            u"Transfers connects iCloud, Dropbox, Google Drive, OneDrive, Amazon S3, FTP and SFTP accounts, then syncs, copies or moves files. Open Transfers from the More menu and choose Add Account."_s },
        { SimpleActionID::CloudTransfers,
            u"S3-compatible object storage — Cloudflare R2, Backblaze B2, Wasabi, MinIO — connects through the Amazon S3 option in Transfers by entering the service's endpoint URL, region, bucket name, and access key and secret. It is not iCloud or Dropbox; it uses the S3 protocol."_s },
        { SimpleActionID::OptimizeCloud,
            u"Optimize Cloud Storage keeps downloaded cloud files online-only to free local space; open it from the More menu."_s },
        { SimpleActionID::ReclaimSnapshots,
            u"Reclaim old local APFS snapshots to free space; your Time Machine backups are never touched. Open Local Snapshots from the More menu."_s },
        { SimpleActionID::UsageHistory,
            u"Storage Charts show how your space has changed over time; open them from the Home chart or the More menu."_s },
        { SimpleActionID::ManageDrive,
            u"Transfer to a New Drive safely copies everything to a new external drive, verifies it, then switches over; the old drive stays as a fallback. Open it from the More menu."_s },
        { SimpleActionID::BackUp,
            u"Back Up to Another Drive makes a full verified clone on a second drive while the current one keeps working. Open it from the More menu."_s },
        { SimpleActionID::ViewActivity,
            u"Background Activity shows the status of every background job, recent runs and anything needing a look. Open it from the More menu."_s },
        { SimpleActionID::EditRules,
            u"Automatic Moves is the rules editor for moving matching files to the fast drive on a schedule; open it from the More menu."_s },
        { std::nullopt,
            u"The keyboard shortcut that opens the Apps grid can be changed right on the Home screen: click the small shortcut keycap (for example Control-Space) shown next to the heading and pick a new combination from the dropdown. It can also be changed in Settings under Advanced. There is no separate screen to open for this."_s },
    };
    // Entries keep the order written above, with the two passages of one action next to each
    // other. Repeated calls give the same object, so an index or pointer into it stays good for
    // the whole run.
    return passages;
}
