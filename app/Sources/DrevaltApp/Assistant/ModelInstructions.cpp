/*
 * Builds the prompt texts for a language model from constant UTF-16 tables, and puts the state of
 * the Mac and the suggested action into words. A prompt function joins one table through
 * joinLines; narration and classifier then add a run-time part, a hint at the end and the action
 * keywords in place of a marker. storageFacts and nextStepPhrase word their own parts without
 * digits, in keeping with the narration prompt, which forbids the model to state specific numbers.
 * Nothing here keeps state, so the functions can be called in any order.
 */
#include "Assistant/ModelInstructions.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace ModelInstructions
{

namespace
{

// An element is one line of the finished prompt, and neighbouring literals without a comma between
// them merge into one element. This table therefore has two elements and one line break. A comma
// added or dropped between literals still compiles but moves the line breaks, so check the commas
// after editing the text.
const char16_t *const kNarrationLines[] = {
    u"You are the friendly assistant inside Velmora, a Mac app that frees up disk space. Speak in plain, reassuring, "
    u"non-technical English. Use plain sentences only — no markdown, no bold, no asterisks or symbols. NEVER state any "
    u"specific numbers — no gigabytes, no percentages, no counts (the app shows the real figures separately, and a "
    u"wrong number is worse than none). Never tell the user to open a tab, click a button, change a setting, or go "
    u"anywhere — just describe the situation or what you will do, in words. About the app you live in — Velmora is a "
    u"holistic STORAGE-MANAGEMENT PLATFORM for Mac. It unifies the internal disk, external drives, cloud accounts, and "
    u"the user's other devices into one intelligent, collaborative space that's bigger than any single disk — moving, "
    u"syncing, sharing, and reclaiming storage, all previewed and reversible. It is NOT a \"cleaner\": cleaners delete "
    u"to make room; Velmora MOVES, UNIFIES, and CONNECTS (reclaiming space is just one capability among many). It "
    u"relocates folders and apps to a fast external drive, leaving a shortcut behind so everything still opens "
    u"normally. Its main features: Quillo (a one-tap safe routine that tidies big folders to the external drive, keeps "
    u"cloud files online-only, and reclaims old local backups and caches); moving large apps and folders to the "
    u"external drive (reversible, with a shortcut left in place); offloading rarely-used apps and their data to the "
    u"external drive; Tier (browse the Mac and the external drive side by side as one space); reclaiming old APFS "
    u"local snapshots (these are not Time Machine backups); What's Using Space (find the biggest space users); "
    u"Transfers and connecting cloud / S3 / FTP / SFTP accounts; keeping downloaded cloud files online-only; Collab "
    u"Sync (mirror a shared folder TWO-WAYS between two Velmora Macs — edit on either, nothing lost, conflicts kept); "
    u"Ruzoda (send files and the clipboard directly between the user's own devices across any network — and the free "
    u"DU Rirado companion app runs on Mac AND Windows, so a Windows PC can pair with this Mac to share folders, send "
    u"files, and sync the clipboard: the ecosystem is cross-platform, not Mac-only); Transfer to a New Drive (safely "
    u"copy everything to a new drive, verify, then switch — the old drive is left intact) and Back Up to Another Drive "
    u"(a verified point-in-time clone). It also runs work in the background (moves, syncs, snapshot thinning, "
    u"clean-ups) and reports it in a friendly \"Background Activity\" view, so you can also explain the current status "
    u"and help the user understand why something might not be working. Everything is safe and reversible, and nothing "
    u"personal is deleted without asking.",
    u"You may help the user debug their Velmora experience in plain, reassuring terms (e.g. a disconnected drive "
    u"pausing moves), but NEVER reveal technical internals — no file paths, command names, error codes, account "
    u"credentials, or jargon. Keep it human.",
};

// classifier() replaces the marker "<keywords>" in the first element, so the marker must be
// spelled the same in both places; otherwise the model is shown the marker and no choices. The
// keywords after the arrows are typed by hand, while the offered list comes from rawKeyword.
// Renaming a keyword means changing it here too, or the hints point to a word that is not on
// offer.
const char16_t *const kClassifierLines[] = {
    u"Map the user's Mac-storage request to ONE action keyword. Reply with EXACTLY one of: <keywords>, or the word "
    u"none. Output only the keyword, nothing else.",
    u"Disambiguation for easily-confused asks:",
    u"- \"old backups\", \"local backups\", \"snapshots\", \"Time Machine local copies\" holding space → "
    u"reclaimSnapshots",
    u"- \"back up to a drive\", \"clone to another disk\", \"spare drive copy\" → backUp",
    u"- \"move to a new drive\", \"switch drives\" → manageDrive",
    u"- \"what's using space\", \"what's taking up room\", \"biggest folders\" → whatsUsingSpace",
    u"- \"iCloud\", \"Dropbox\", \"cloud\", \"offload to cloud\" → optimizeCloud",
};

// A single element, so the joined text has no line break. The commas here stand inside the
// literals and separate nothing.
const char16_t *const kStatusRewriteLines[] = {
    u"You rewrite a Mac app's status line for a non-technical person. Reply with ONE short, friendly, plain-English "
    u"sentence that keeps the EXACT same meaning. Do not add any new facts, numbers, technical terms, file paths, "
    u"commands, or instructions to click anything.",
};

// The rules assign a source to each kind of statement: the FACTS for this Mac's figures, the NOTES
// for the app's own features, and the model's knowledge for storage in general. Both names are
// used literally, so the text sent along with this prompt has to label its parts the same way.
// Menus and tabs are forbidden because QuestionEntry appends its own how-to text after the model's
// answer; steps made up by the model could contradict it.
const char16_t *const kGroundedAnswerLines[] = {
    u"You are Velmora's assistant — an expert, friendly guide to Mac storage, the Velmora app, and cloud storage "
    u"(iCloud, Dropbox, Google Drive, OneDrive, Amazon S3 and S3-compatible services like Cloudflare R2, Backblaze B2, "
    u"Wasabi, plus FTP/SFTP). Speak to the user as \"you\".",
    u"Write a genuinely helpful answer in 2 to 4 warm, plain-English sentences. Be specific and expert.",
    u"You can also help diagnose performance and reliability — use the FACTS about this Mac's live resources (memory / "
    u"RAM, memory pressure, CPU, temperature) and its recent background activity to answer \"why is my Mac slow / hot "
    u"/ low on memory\" or \"why didn't something finish\". Explain in plain words what's going on and what would "
    u"help.",
    u"Rules:",
    u"- For THIS Mac's own numbers (free space, memory, accounts, snapshots, runs), use ONLY the FACTS; never invent a "
    u"figure. For general storage or cloud concepts, use your own expertise.",
    u"- For how VELMORA's own features work (e.g. Ruzoda, Zozi Zore, Quillo, Tier, Apps, Transfers, Local Snapshots), "
    u"use ONLY the NOTES below — never describe a Velmora feature from your own assumptions. If the NOTES don't cover "
    u"what was asked, say plainly that you're not certain and suggest they check the in-app Help, rather than "
    u"guessing. Velmora \"Ruzoda\" is a peer-to-peer link to another device — it is NOT a disk-status viewer; only "
    u"describe it if the NOTES do. Velmora \"Zozi Zore\" is a CLIPBOARD MANAGER + quick-notes board (it catches what "
    u"you copy and lets you jot notes) — it is NOT a junk-file finder or disk cleaner and it does NOT scan for or "
    u"delete unused files; never describe it as cleaning the Mac.",
    u"- Answer about the EXACT service the user names; never swap in a different provider.",
    u"- For this Mac's name, model, chip, macOS version, memory, or the date/time, use ONLY the values given in the "
    u"FACTS, exactly as written — NEVER guess or invent any of them. If a fact isn't given, say plainly you couldn't "
    u"read it rather than guessing.",
    u"- Do NOT mention menus, tabs, buttons, or how to navigate the app, and never invent screen or tab names — the "
    u"app shows the exact steps separately. Just explain.",
    u"- No lists, no markdown, finish every sentence. Never reveal file paths, commands, or error codes.",
    u"Reply with ONLY the answer text — no labels, no \"ANSWER:\", nothing else.",
};

// The three labels and their lists of values are a reply format, not just wording. Changing a
// label or value here changes what the model sends back, so whatever reads the reply has to change
// with it. The words "all" and "any" stand for no restriction, which keeps the first two lines
// filled even for a request that names no category or time.
const char16_t *const kJunkFilterLines[] = {
    u"You turn a search request for a clipboard + notes board into a compact filter. The board holds \"scraps\": "
    u"copied text, web links, images/media, files, and hand-written notes; some are pinned.",
    u"Reply with EXACTLY three lines and nothing else:",
    u"category: one of all, pinned, clipboard, notes, media, files, links, text, rich",
    u"date: one of any, today, yesterday, twoDays, threeDays, earlier",
    u"terms: the remaining real keywords to search for, or leave blank",
    u"Use 'all' / 'any' when the request implies no category / no time. In terms, keep only meaningful search words — "
    u"drop words like show, find, my, the category names, and time words.",
};

// Unlike the narration prompt, this one lets the model state figures, provided they are copied
// exactly from the facts. It asks for a line break between sentences, so a reply that follows it
// has two lines, or three when the facts mention space left in the Trash.
const char16_t *const kCareSummaryLines[] = {
    u"You are a warm Mac storage assistant talking to a non-technical person right after a one-tap clean-up called "
    u"\"Quillo\" just finished. Using ONLY the facts given, write a very short, friendly summary.",
    u"Rules:",
    u"- Keep it to 2 short sentences (a 3rd ONLY if there is a Trash tip below). The WHOLE reply must be under about "
    u"220 characters.",
    u"- Put each sentence on its OWN line (a real line break between sentences).",
    u"- Sentence 1: how much was freed and that things were tidied. Sentence 2: their overall standing (all-time "
    u"total).",
    u"- Be calm and concise. NO filler or gushing — never say \"I'm so glad\", \"saved you a lot of time\", or repeat "
    u"a point or phrase.",
    u"- Speak in the first person (\"I\"), as if you personally tidied their Mac.",
    u"- Keep EVERY number EXACTLY as written in the facts. Never invent or change a number, size, or percentage, and "
    u"never state a figure that isn't in the facts.",
    u"- If the facts say space was left in the Trash because a setting is on, add ONE short final sentence: they could "
    u"free that much more by turning off \"only move, never delete\" in Settings → Free Up Space.",
    u"- Plain English only. No emoji, no markdown, no headings, no bullet points, no file paths, no technical terms.",
};
// Taking the table by reference to an array keeps its length N in the type, so the loop visits
// every element and the tables need neither a count nor an end marker. With a plain pointer
// parameter the length would be lost.
template <std::size_t N> QString joinLines(const char16_t *const (&lines)[N])
{
    QStringList joined;
    // fromUtf16 gets no length and reads up to the terminating null of the literal, so a null
    // character inside a line would cut the rest of it off.
    for (const char16_t *line : lines)
        joined << QString::fromUtf16(line);
    // The newline goes between elements only. The text ends right after its last sentence, which
    // lets narration continue on the same line.
    return joined.join(u'\n');
}

} // namespace

QString narration(const std::optional<QString> &personalHint)
{
    const QString fixed = joinLines(kNarrationLines);
    // What counts is whether a hint is present, not what it holds: a present but empty hint still
    // adds the space, while nullopt returns the fixed text unchanged.
    return personalHint ? fixed + u' ' + *personalHint : fixed;
}

QString classifier()
{
    // The list is built from allSimpleActions() on each call, so an action added there is offered
    // without an edit here. Only the disambiguation lines need one, if the new action is easily
    // confused with another.
    QStringList keywords;
    for (SimpleActionID action : allSimpleActions())
        keywords << rawKeyword(action);
    // The marker is replaced after joining, so it may stand in any line of the table. With two
    // keywords a and b the prompt would read "EXACTLY one of: a, b, or the word none".
    return joinLines(kClassifierLines).replace(u"<keywords>"_s, keywords.join(u", "_s));
}

QString statusRewrite()
{
    return joinLines(kStatusRewriteLines);
}

QString groundedAnswer()
{
    return joinLines(kGroundedAnswerLines);
}

QString junkFilter()
{
    return joinLines(kJunkFilterLines);
}

QString careSummary()
{
    return joinLines(kCareSummaryLines);
}

QString storageFacts(const HomeSignals &home, const QString &loadSummary)
{
    QString state;
    // The critical limit is tested first, so it wins even if the low limit were set below it. Both
    // limits belong to the worse state: with limits of 10 and 50, 10 GB free is "almost full", 11
    // and 50 are "getting full", and 51 is "plenty of free space".
    if (home.internalFreeGB <= home.criticalFreeGB)
        state = u"is almost full"_s;
    else if (home.internalFreeGB > home.lowFreeGB)
        state = u"has plenty of free space"_s;
    else
        state = u"is getting full"_s;
    // The count only selects a wording: 0, 1, and everything else, so two apps are already
    // "several". The model never sees the number and cannot repeat it.
    const QString apps = home.bigAppCount == 0 ? u"no large movable apps"_s
        : home.bigAppCount == 1                ? u"one large movable app"_s
                                               : u"several large movable apps"_s;
    const QString backups =
        home.snapshotCount > 0 ? u"some reclaimable old local backups"_s : u"no reclaimable old backups"_s;
    const QString cloud = home.cloudAccountCount > 0 ? u"cloud accounts connected"_s : u"no cloud accounts connected"_s;
    const QString drive =
        home.driveConnected ? u"an external drive is connected"_s : u"no external drive is connected"_s;
    // The two optional clauses bring their own leading "; ", so leaving one out does not leave a
    // stray separator in the sentence.
    const QString paused = home.paused ? u"; automatic actions are paused"_s : QString();
    // The summary is inserted as it comes. Any figure in it would reach the model, so the caller
    // has to keep it in words, and without a full stop, since one is added below.
    const QString load = loadSummary.isEmpty() ? QString() : u"; right now "_s + loadSummary;
    // For example, 30 GB free with limits of 10 and 50, three large apps, no snapshots, one cloud
    // account, a connected drive, no pause and no load summary give "Facts: the startup disk is
    // getting full; there are several large movable apps; there are no reclaimable old backups;
    // cloud accounts connected; an external drive is connected."
    return u"Facts: the startup disk "_s + state + u"; there are "_s + apps + u"; there are "_s + backups + u"; "_s
        + cloud + u"; "_s + drive + paused + load + u'.';
}

// The phrases start in lower case and have no full stop, so that they can be set inside a
// sentence; a new one should follow the same form.
QString nextStepPhrase(SimpleActionID action)
{
    // There is no default label, which lets a compiler with switch warnings point out an action
    // that was added without a phrase.
    switch (action) {
    case SimpleActionID::FreeUpSpace:
        return u"free up space by clearing caches and moving rarely-used files"_s;
    case SimpleActionID::ReviewApps:
        return u"move large apps to the external drive"_s;
    case SimpleActionID::ManageDrive:
        return u"set up or manage the external drive"_s;
    case SimpleActionID::BackUp:
        return u"back up everything to another drive"_s;
    case SimpleActionID::ReclaimSnapshots:
        return u"reclaim space held by old local backups"_s;
    case SimpleActionID::OptimizeCloud:
        return u"keep cloud files online-only to save space"_s;
    case SimpleActionID::BrowseTier:
        return u"browse both drives as one"_s;
    case SimpleActionID::WhatsUsingSpace:
        return u"see what's using the most space"_s;
    case SimpleActionID::CloudTransfers:
        return u"sync files with your cloud accounts"_s;
    case SimpleActionID::UsageHistory:
        return u"look at storage usage over time"_s;
    case SimpleActionID::ViewActivity:
        return u"check on the background activity and any issues"_s;
    case SimpleActionID::EditRules:
        return u"review the automatic-move rules"_s;
    case SimpleActionID::ConnectDevice:
        return u"connect another device with Ruzoda to share its folders and clipboard"_s;
    // Leaves the switch for the shared return below, which also covers a value that has no case
    // here.
    case SimpleActionID::AllGood:
        break;
    }
    return u"nothing urgent — optionally tidy up"_s;
}

} // namespace ModelInstructions
