// The write operations of FileProviderExtension: create, modify (rename, move, new contents) and
// delete, each checked on the calling thread and carried out by one worker.
#include <unistd.h>

#include <asio/post.hpp>

#include "FPLog.h"
#include "FileProviderExtension.h"
#include "MimeTypes.h"
#include "Nfc.h"
#include "WebDAVClient.h"

namespace
{

ProgressPtr emptyProgress()
{
    return std::make_shared<Progress>();
}

// A template without a type counts as a file.
bool isFolder(const ItemTemplate &itemTemplate)
{
    return itemTemplate.contentType && *itemTemplate.contentType == MimeTypes::kFolder;
}

// The root container's identifier is a constant, not a path, so it has to be translated before
// normalizing; other identifiers already are server paths.
std::string itemPath(std::string_view identifier)
{
    return identifier == FPItem::kRootContainerIdentifier ? std::string("/") : WebDAVClient::normalize(identifier);
}

WriteResult failure(FPError error)
{
    WriteResult result;
    result.error = std::move(error);
    return result;
}

// Asks the server for the item's state after a write, since size, tag and time may have changed.
// The write has already succeeded, so a failed lookup is not reported: the item then gets size 0,
// no time and the fallback tag, for example version "new|0|0". Whether it is a folder comes from
// the caller, not from the entry found.
FPItem answerItem(WebDAVClient &client, const std::string &path, bool folder, const char *fallbackTag)
{
    auto found = client.stat(path);
    if (found && found.value())
        return FPItem(path, folder, found.value()->size, found.value()->etag, found.value()->modified);
    return FPItem(path, folder, 0, fallbackTag, std::nullopt);
}

// Whether the server holds a folder at `path`; a failed lookup is its error.
Result<bool, FPError> holdsFolder(WebDAVClient &client, const std::string &path)
{
    auto found = client.stat(path);
    if (!found)
        return Result<bool, FPError>::failure(found.error());
    // Nothing at the path is a plain false, not an error.
    return found.value() && found.value()->isDir;
}

} // namespace

std::string FileProviderExtension::childPath(std::string_view parent, std::string_view name)
{
    std::string base = parent == FPItem::kRootContainerIdentifier ? std::string("/") : WebDAVClient::normalize(parent);
    // Emptying the root's "/" avoids a doubled slash in the join: the root and "a" give "/a",
    // "/Home" and "a" give "/Home/a".
    if (base == "/")
        base.clear();
    return WebDAVClient::normalize(base + "/" + std::string(name));
}

bool FileProviderExtension::validName(std::string_view name)
{
    // The name becomes one path component in childPath. An empty name, "." or ".." would denote a
    // folder other than a new child, and a "/" would reach into a deeper one.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

// The caller owns the file and has to unlink it.
std::optional<std::string> FileProviderExtension::emptyTempFile()
{
    auto made = WebDAVClient::temporaryFile();
    if (!made)
        return std::nullopt;
    return std::move(made).value();
}

bool FileProviderExtension::isTopLevel(std::string_view path)
{
    const std::string normal = WebDAVClient::normalize(path);
    // True for "/" and "/Home", false for "/Home/a". Only the path is judged: a file directly
    // under the root matches too, which is why the workers also ask holdsFolder before they
    // refuse.
    return normal == "/" || ServerPath::parent(normal) == "/";
}

ProgressPtr FileProviderExtension::createItem(const ItemTemplate &itemTemplate,
    std::optional<std::string> contents,
    WriteCompletion completion)
{
    if (!m_client) {
        completion(failure(FPError::fileProvider(FPError::kNotAuthenticated, 0)));
        return emptyProgress();
    }
    // The name is checked before childPath uses it, so the protection test below sees the path
    // that will really be written.
    if (!validName(itemTemplate.filename)) {
        completion(failure(permDenied()));
        return emptyProgress();
    }
    const bool folder = isFolder(itemTemplate);
    std::string target = childPath(itemTemplate.parentItemIdentifier, itemTemplate.filename);
    if (FPItem::isHomeProtected(target)) {
        completion(failure(permDenied()));
        return emptyProgress();
    }
    asio::post(m_workers,
        [client = m_client, folder, target = std::move(target), contents = std::move(contents),
            completion = std::move(completion)] {
            Result<void, FPError> written;
            if (folder) {
                written = client->mkcol(target);
            } else if (contents) {
                // `contents` is the path of a local file, not its bytes, just like the temporary
                // file's path in the next branch. This file is the caller's and is left in place.
                written = client->put(target, *contents);
            } else if (const auto empty = emptyTempFile()) {
                // A new file without contents must still come to exist on the server, so an empty
                // one is uploaded. The temporary file is removed whether or not the upload
                // succeeded.
                written = client->put(target, *empty);
                ::unlink(empty->c_str());
            } else {
                written = Result<void, FPError>::failure(FPError::posix(EIO, "no empty file to upload"));
            }
            if (!written) {
                fpLog("createItem " + target + " failed: " + written.error().description);
                completion(failure(written.error()));
                return;
            }
            WriteResult result;
            result.item = answerItem(*client, target, folder, "new");
            completion(std::move(result));
        });
    return emptyProgress();
}

ProgressPtr FileProviderExtension::modifyItem(const ItemTemplate &itemTemplate,
    unsigned changedFields,
    std::optional<std::string> contents,
    unsigned options,
    WriteCompletion completion)
{
    if (!m_client) {
        WriteResult result = failure(FPError::fileProvider(FPError::kNotAuthenticated, 0));
        result.templateItem = itemTemplate;
        completion(std::move(result));
        return emptyProgress();
    }
    std::string oldPath = itemPath(itemTemplate.itemIdentifier);
    const bool folder = isFolder(itemTemplate);
    std::string newPath = childPath(itemTemplate.parentItemIdentifier, itemTemplate.filename);
    // Both ends are tested, so nothing can be moved into or out of a protected folder. newPath is
    // built from the template even for a change of contents alone, so parent and filename must be
    // filled in for every modify. The last test trusts the caller's type and saves a request; the
    // worker asks the server itself before a move.
    if (FPItem::isHomeProtected(oldPath) || FPItem::isHomeProtected(newPath) || !validName(itemTemplate.filename)
        || oldPath == "/" || (folder && isTopLevel(oldPath))) {
        completion(failure(permDenied()));
        return emptyProgress();
    }
    asio::post(m_workers,
        [client = m_client, changedFields, options, folder, current = std::move(oldPath), newPath = std::move(newPath),
            contents = std::move(contents), completion = std::move(completion)]() mutable {
            const bool replacing = (options & ModifyOption::ReplaceExisting) != 0;
            // Stays unassigned when no move is needed, and that initial state has to count as
            // success for a contents-only change to reach the upload.
            Result<void, FPError> done;
            // A set name or parent bit is not enough: a caller that resends the old name causes no
            // move request.
            if ((changedFields & (ItemField::Filename | ItemField::ParentItemIdentifier))
                && !Nfc::equivalent(newPath, current)) {
                // A top-level folder, whatever the caller took it for, stays; so does one that a
                // replacing rename would remove.
                for (const std::string *guarded : { &current, &newPath }) {
                    // The source is looked up whenever it is top-level, the target only for a
                    // replacing move, because otherwise Overwrite::Never is passed and nothing
                    // there is to be removed. Replacing "/Home" with "/Data/x" skips the source,
                    // finds a folder at the target and is refused.
                    if (!isTopLevel(*guarded) || (guarded == &newPath && !replacing))
                        continue;
                    auto held = holdsFolder(*client, *guarded);
                    if (held && held.value()) {
                        completion(failure(permDenied()));
                        return;
                    }
                }
                done = client->move(current, newPath,
                    replacing ? WebDAVClient::Overwrite::Replace : WebDAVClient::Overwrite::Never);
                // From here on the item lives at its new path; the upload, the log line and the
                // answer all read `current`, so it must advance only after a successful move.
                if (done)
                    current = newPath;
            }
            // Move comes first, then upload: renaming "/Data/a" to "/Data/b" with new contents
            // uploads to "/Data/b". A failed move skips the upload; a failed upload does not undo
            // the move, so the error can arrive with the new name already in effect. Contents
            // given for a folder are ignored.
            if (done && (changedFields & ItemField::Contents) && contents && !folder)
                done = client->put(current, *contents);
            if (!done) {
                fpLog("modifyItem " + current + " failed: " + done.error().description);
                completion(failure(done.error()));
                return;
            }
            WriteResult result;
            // remainingFields keeps its default of 0, even when changedFields also named dates or
            // tags, which are not applied here.
            result.item = answerItem(*client, current, folder, "modified");
            completion(std::move(result));
        });
    return emptyProgress();
}

ProgressPtr FileProviderExtension::deleteItem(std::string_view identifier, DeleteCompletion completion)
{
    if (!m_client) {
        completion(FPError::fileProvider(FPError::kNotAuthenticated, 0));
        return emptyProgress();
    }
    std::string path = itemPath(identifier);
    // These refusals follow from the path alone and need no request. An identifier does not tell a
    // file from a folder, so the top-level test waits for the worker.
    if (FPItem::isHomeProtected(path) || path == "/") {
        completion(permDenied());
        return emptyProgress();
    }
    asio::post(m_workers, [client = m_client, path = std::move(path), completion = std::move(completion)] {
        // Only a folder is refused here; a file directly under the root may be deleted. Deeper
        // paths skip the extra lookup.
        if (isTopLevel(path)) {
            auto held = holdsFolder(*client, path);
            if (held && held.value()) {
                completion(permDenied());
                return;
            }
        }
        auto deleted = client->deleteItem(path);
        if (!deleted) {
            fpLog("deleteItem " + path + " failed: " + deleted.error().description);
            completion(deleted.error());
            return;
        }
        // An empty error is the sign of success.
        completion(std::nullopt);
    });
    return emptyProgress();
}
