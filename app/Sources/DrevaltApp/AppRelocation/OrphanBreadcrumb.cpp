/*
 * Writes the JSON note for a bundle that has to be moved back by hand, including the shell command
 * to do it. write() creates the folder, gathers the fields with the text from instructions(), and
 * stores them in a file named after the manifest id. No step's outcome is checked, so the returned
 * path does not prove that a file is there.
 */
#include "AppRelocation/OrphanBreadcrumb.h"

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include <QDateTime>
#include <QFile>

#include "Platform/AtomicFile.h"
#include "Foundation/ShellQuote.h"
#include "Foundation/StateFiles.h"
#include "Relocation/MoveManifest.h"

using namespace Qt::StringLiterals;

QString OrphanBreadcrumb::folder()
{
    return stateURL(u"orphan-manifests"_s);
}

QString OrphanBreadcrumb::path(const QUuid &manifestID)
{
    return folder() + u'/' + uuidText(manifestID) + u".json"_s;
}

QString OrphanBreadcrumb::instructions(bool withDriveCopyHint) const
{
    // Quoted as shell words: a name holding ' must not break the command or add one.
    QString text = u"Your app bundle is at `quarantinePath`. To restore manually: `sudo mv "_s
        + shellQuote(quarantinePath) + u' ' + shellQuote(originalPath) + u"`."_s;
    // The rollback asks for this hint; RecoveryDriver writes its notes without it.
    if (withDriveCopyHint)
        text +=
            u" If that path is empty, check `nvmePath` — there may be a verified NVMe copy you can rsync back instead."_s;
    return text;
}

QString OrphanBreadcrumb::write(bool withDriveCopyHint) const
{
    AtomicFile::createFolders(folder(), 0700);
    const auto utf8 = [](const QString &text) {
        return text.toStdString();
    };
    // An absent bundle identifier becomes an empty text, so the key is present in each note. The
    // texts go in as UTF-8, the encoding the JSON library expects.
    nlohmann::json object = {
        { "manifestID", utf8(uuidText(manifestID)) },
        { "displayName", utf8(displayName) },
        { "bundleID", utf8(bundleID.value_or(QString())) },
        { "originalPath", utf8(originalPath) },
        { "quarantinePath", utf8(quarantinePath) },
        { "nvmePath", utf8(nvmePath) },
        { "reason", utf8(reason) },
        { "error", utf8(error) },
        { "createdAt", utf8(QDateTime::currentDateTimeUtc().toString(Qt::ISODate)) },
        { "instructions", utf8(instructions(withDriveCopyHint)) },
    };
    const QString file = path(manifestID);
    // A name that is not valid Unicode must not end the rollback: replaced, never thrown.
    const std::string text = object.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + '\n';
    // The chmod that follows sets 0600 whatever mode the file had after the write.
    AtomicFile::write(file, QByteArray::fromStdString(text), AtomicFile::Options { .mode = 0600 });
    ::chmod(QFile::encodeName(file).constData(), 0600);
    return file;
}
