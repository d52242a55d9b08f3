// codesign stand-in for application bundles, in our own signature format (BundleSeal.h):
//   codesign --sign <identity|-> [--force] [--deep] [--entitlements <plist>] <bundle>
//   codesign --sign <identity> [--force] <image>    appends a signature (ImageSignature.h)
//   codesign -dv [--verbose=N] <bundle>            details on standard error
//   codesign -d --entitlements - [--xml] <bundle>   the sealed entitlements on standard output
//   codesign --verify [--deep] [--strict] [-v] <bundle>
// An identity is a PEM file with the key and the certificate chain, signer first; "-" signs ad
// hoc (a seal, no CMS). Verification checks every seal and the CMS with its chain; which root
// to trust is spctl's to decide. Mach-O signatures are not read here.

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "BundleSeal.h"
#include "ImageSignature.h"
#include "SignatureCms.h"
#include "StandInLine.h"
#include "plist/PlistReader.h"
#include "plist/PlistWriter.h"

#include <dirent.h>

namespace
{

// Filled by main's argument loop before a path is handled, then passed by const reference to
// signBundle, display and verifyBundle. signBundle alone makes a changed copy, for the bundles
// nested in the one it signs.
struct Options {
    // None also records that no mode was named yet, which lets a lone -v mean verify. Of several
    // mode options the last one wins.
    enum class Mode { None, Sign, Display, Verify } mode = Mode::None;
    std::string identity;
    std::string entitlements; // a file to seal (signing), or "-" (display)
    bool force = false;
    bool deep = false;
    bool strict = false;
    // At 0 a successful verification prints nothing; display adds its CodeDirectory line from 2
    // on.
    int verbose = 0;
    std::vector<std::string> paths;
};

// Returns 1 so that a caller can report and leave in one statement; main turns that value into the
// exit status.
int fail(const std::string &reason)
{
    std::fprintf(stderr, "codesign: %s\n", oneLine(reason).c_str());
    return 1;
}

// A line about the bundle itself, as codesign words them: "<path>: <what>".
int failFor(const std::string &path, const std::string &reason)
{
    std::fprintf(stderr, "%s: %s\n", oneLine(path).c_str(), oneLine(reason).c_str());
    return 1;
}

// stat follows links, so a link to a directory passes as one. A path that cannot be read counts as
// no directory.
bool isDirectory(const std::string &path)
{
    struct stat info {
    };
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// lstat looks at the name itself, so even a link that leads nowhere exists. For signBundle such a
// CodeResources is an earlier signature.
bool exists(const std::string &path)
{
    struct stat info {
    };
    return ::lstat(path.c_str(), &info) == 0;
}

// The last path component without its last extension: "/Apps/Foo.app" gives "Foo" and
// "Foo.beta.app" gives "Foo.beta". A leading dot is no extension, so ".hidden" stays whole.
std::string stem(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// What the other functions need from Info.plist. A missing key or file is not an error here; only
// infoProblem tells signBundle to refuse the bundle.
struct BundleFacts {
    std::string identifier;
    std::string executable; // relative to the content root; empty when none is declared
    std::size_t infoEntries = 0;
    std::string infoProblem; // why an Info.plist that is there is no readable dictionary
};

// Returns a result in each case and leaves the judgement to the caller: signBundle stops on
// infoProblem, while display and readSignature use whatever was found.
BundleFacts factsOf(const std::string &bundle)
{
    BundleFacts facts;
    const PlistReadResult info = PlistReader::readFile(BundleSeal::contentRoot(bundle) + "/Info.plist");
    // Only a malformed file or one whose top value is no dictionary counts as a problem. Any other
    // failed read leaves infoProblem empty, and signing goes on with an identifier taken from the
    // bundle's name.
    if (info.status == PlistReadResult::Status::Malformed)
        facts.infoProblem = info.error;
    else if (info.ok() && !info.value->is(PlistValue::Kind::Dict))
        facts.infoProblem = "not a dictionary";
    if (info.ok() && info.value->is(PlistValue::Kind::Dict)) {
        facts.infoEntries = info.value->keys().size();
        const PlistValue *id = info.value->find("CFBundleIdentifier");
        if (id && id->is(PlistValue::Kind::String))
            facts.identifier = id->text();
        // The name is joined to "MacOS/", so one with a slash, or "..", is dropped because it
        // could lead out of that folder. The executable then counts as not declared.
        const PlistValue *exe = info.value->find("CFBundleExecutable");
        if (exe && exe->is(PlistValue::Kind::String) && !exe->text().empty()
            && exe->text().find('/') == std::string::npos && exe->text() != "..")
            facts.executable = "MacOS/" + exe->text();
    }
    // Covers a missing key, a value that is not a string and an empty string alike: "Foo.app"
    // without an identifier is sealed as "Foo".
    if (facts.identifier.empty())
        facts.identifier = stem(bundle);
    return facts;
}

// Looks at the first four bytes only. readSignature uses the answer to choose its message for a
// bundle without a seal of this format.
bool isMachO(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    unsigned char magic[4] = {};
    // A file shorter than four bytes gives a short read and so false, whatever the zeroed array
    // holds.
    const bool read = ::read(fd, magic, 4) == 4;
    ::close(fd);
    // The first byte becomes the highest, independent of the host's byte order: the bytes cf fa ed
    // fe give 0xcffaedfe. That is why the list below holds each magic in both orders.
    const unsigned value = unsigned(magic[0]) << 24 | unsigned(magic[1]) << 16 | unsigned(magic[2]) << 8 | magic[3];
    return read
        && (value == 0xfeedface || value == 0xfeedfacf || value == 0xcefaedfe || value == 0xcffaedfe
            || value == 0xcafebabe || value == 0xbebafeca);
}

// "Foo.app//" becomes "Foo.app" and "/" stays. stem takes what follows the last slash, so with a
// trailing one the fallback identifier would be empty.
std::string stripSlashes(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// The bundles nested in `folder` that a deep signature signs first, outermost only.
void findNested(const std::string &folder, int depth, std::vector<std::string> &found)
{
    // Bounds the recursion; folders deeper than this are left out without an error.
    if (depth > 32)
        return;
    // The names are gathered and the folder closed before any recursion, so a deep tree never
    // holds more than one directory handle open. A folder that cannot be opened adds no names.
    std::vector<std::string> names;
    if (DIR *dir = ::opendir(folder.c_str())) {
        while (dirent *entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != ".." && name != "_CodeSignature")
                names.push_back(name);
        }
        ::closedir(dir);
    }
    for (const std::string &name : names) {
        const std::string path = folder + "/" + name;
        struct stat info {
        };
        // lstat keeps links from being followed, so the search cannot run in a circle or reach
        // bundles outside the folder.
        if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
            continue;
        // A nested bundle is recorded but not entered. signBundle is called on it with deep still
        // set and finds the bundles within it in turn.
        if (BundleSeal::isNestedBundleName(name))
            found.push_back(path);
        else
            findNested(path, depth + 1, found);
    }
}

// Works from the inside out: nested bundles first, then the seal over this one, then the CMS over
// the seal's bytes, and the files last. Returns 0, or 1 once the reason has been printed.
int signBundle(const std::string &bundle, const Options &options)
{
    // What is no directory can only be an image to sign. The checks here use lstat, so a link to a
    // file is no regular file and is refused.
    if (!isDirectory(bundle)) {
        struct stat info {
        };
        if (::lstat(bundle.c_str(), &info) != 0)
            return failFor(bundle, "No such file or directory");
        if (!S_ISREG(info.st_mode))
            return fail(bundle + ": signing a single file is not available on this system");
        if (options.identity == "-")
            return fail(bundle + ": an image is signed with an identity, not ad hoc");
        std::string error;
        return ImageSignature::sign(bundle, options.identity, options.force, error) ? 0 : fail(error);
    }
    const std::string folder = BundleSeal::signatureFolder(bundle);
    // CodeResources alone marks a bundle as signed. Its neighbours in the folder are not looked at
    // for this.
    if (exists(folder + "/CodeResources") && !options.force)
        return failFor(bundle, "is already signed");
    // A damaged Info.plist would be sealed as it is and the signature carry a made-up identifier.
    const BundleFacts facts = factsOf(bundle);
    if (!facts.infoProblem.empty())
        return failFor(
            bundle, "bundle format unrecognized, invalid, or unsuitable (Info.plist: " + facts.infoProblem + ")");

    std::string entitlements;
    if (!options.entitlements.empty()) {
        const PlistReadResult read = PlistReader::readFile(options.entitlements);
        if (!read.ok() || !read.value->is(PlistValue::Kind::Dict))
            return fail(options.entitlements + ": the entitlements are not a property-list dictionary");
        // The parsed value is encoded anew, so the sealed form is XML whatever format the given
        // file had. These same bytes are hashed into the seal and written to Entitlements.plist,
        // which is what verifyBundle compares.
        entitlements = PlistWriter::encode(*read.value, PlistWriter::Format::Xml);
    }
    // Signing writes into the nested bundles, so it has to finish before sealOf reads this one;
    // the other way round the fresh seal would describe files that then change.
    if (options.deep) {
        std::vector<std::string> nested;
        findNested(BundleSeal::contentRoot(bundle), 0, nested);
        Options inner = options;
        // The entitlements belong to the outer bundle only. Force is set because a nested bundle
        // that already carries a signature would otherwise stop the whole run.
        inner.entitlements.clear();
        inner.force = true;
        for (const std::string &path : nested) {
            // The first failure ends the run before the outer bundle is sealed. Nested bundles
            // signed up to then keep their new signatures.
            if (signBundle(path, inner) != 0)
                return 1;
        }
    }

    std::string error;
    std::vector<std::string> nested;
    const std::optional<BundleSeal::Seal> seal = BundleSeal::sealOf(bundle, nested, error);
    if (!seal)
        return fail(error);
    PlistValue resources = PlistValue::dict();
    resources.insert("format", PlistValue::string(BundleSeal::kFormat));
    resources.insert("identifier", PlistValue::string(facts.identifier));
    if (!facts.executable.empty())
        resources.insert("executable", PlistValue::string(facts.executable));
    // The seal carries the hash, not the entitlements themselves. As the CMS is made over the
    // seal's bytes, it covers the entitlements through this hash.
    if (!entitlements.empty())
        resources.insert("entitlements", PlistValue::data(BundleSeal::sha256(entitlements)));
    resources.insert("files2", BundleSeal::toPlist(*seal));
    // From here on these exact bytes count: they are signed and also written. Encoding the
    // dictionary a second time for either use could break the signature over a difference in
    // layout.
    const std::string resourcesBytes = PlistWriter::encode(resources, PlistWriter::Format::Xml);
    if (resourcesBytes.empty())
        return fail(bundle + ": the seal cannot be written");
    // The CMS is made before this bundle's signature folder is touched, so an identity that cannot
    // be used leaves its earlier signature in place. An ad hoc seal keeps this empty.
    std::optional<std::string> cms;
    if (options.identity != "-") {
        cms = SignatureCms::sign(resourcesBytes, options.identity, error);
        if (!cms)
            return fail(error);
    }
    // The folder is there already when a bundle is signed again, so EEXIST is no failure.
    if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST)
        return fail(folder + ": " + std::strerror(errno));
    // What an earlier signature left and this one does not replace goes first.
    if (!cms)
        ::unlink((folder + "/CodeSignature").c_str());
    // A stale file would spoil the new seal: verifyBundle refuses an Entitlements.plist without a
    // hash, and would check an old CodeSignature against the new CodeResources.
    if (entitlements.empty())
        ::unlink((folder + "/Entitlements.plist").c_str());
    // The chain stops at the first failed write, and CodeResources goes last. On a first signature
    // a failure before it therefore leaves a bundle that still counts as unsigned.
    if ((!entitlements.empty() && !BundleSeal::writeFileAtomically(folder + "/Entitlements.plist", entitlements, error))
        || (cms && !BundleSeal::writeFileAtomically(folder + "/CodeSignature", *cms, error))
        || !BundleSeal::writeFileAtomically(folder + "/CodeResources", resourcesBytes, error))
        return fail(error);
    return 0;
}

// The raw bytes are kept beside the parsed dictionary because the CMS is over the bytes as stored.
// An empty cms means an ad hoc seal.
struct ReadSignature {
    PlistValue resources = PlistValue::dict();
    std::optional<std::string> resourcesBytes;
    std::optional<std::string> cms;
};

// The signature's parts; none, with the one line to print in `failure`, when the bundle is
// unsigned or its seal damaged.
std::optional<ReadSignature> readSignature(const std::string &bundle, std::string &failure)
{
    if (!exists(bundle)) {
        failure = bundle + ": No such file or directory";
        return std::nullopt;
    }
    const std::string folder = BundleSeal::signatureFolder(bundle);
    if (!exists(folder + "/CodeResources")) {
        // Without CodeResources the bundle is unsigned as far as this format goes. A Mach-O
        // executable may still hold a signature of its own kind, so the message names the format
        // rather than calling the bundle unsigned.
        const BundleFacts facts = factsOf(bundle);
        if (!facts.executable.empty() && isMachO(BundleSeal::contentRoot(bundle) + "/" + facts.executable))
            failure = "codesign: " + bundle + ": Mach-O signatures are a format not available on this system";
        else
            failure = bundle + ": code object is not signed at all";
        return std::nullopt;
    }
    ReadSignature signature;
    std::string error;
    signature.resourcesBytes = BundleSeal::readFile(folder + "/CodeResources", error);
    const PlistReadResult parsed =
        signature.resourcesBytes ? PlistReader::parse(*signature.resourcesBytes) : PlistReadResult {};
    // An unreadable file, one that does not parse and one with a missing or different format
    // string all end in the same message.
    const PlistValue *format = parsed.ok() ? parsed.value->find("format") : nullptr;
    if (!format || !format->is(PlistValue::Kind::String) || format->text() != BundleSeal::kFormat) {
        failure = bundle + ": invalid signature (the sealed resources are damaged)";
        return std::nullopt;
    }
    signature.resources = *parsed.value;
    // No CodeSignature is the normal state of an ad hoc seal. One that is there but cannot be read
    // is an error, so that it is not shown as ad hoc.
    if (exists(folder + "/CodeSignature")) {
        signature.cms = BundleSeal::readFile(folder + "/CodeSignature", error);
        if (!signature.cms) {
            failure = bundle + ": invalid signature (" + error + ")";
            return std::nullopt;
        }
    }
    return signature;
}

// For lines from readSignature and verifyBundle, which already begin with the bundle's path or the
// tool's name; fail and failFor would add a second prefix.
int printed(const std::string &failure)
{
    std::fprintf(stderr, "%s\n", oneLine(failure).c_str());
    return 1;
}

// A missing key and a value of another type both give an empty string, so callers need no check of
// their own.
std::string textOf(const PlistValue &dict, const char *key)
{
    const PlistValue *value = dict.find(key);
    return value && value->is(PlistValue::Kind::String) ? value->text() : std::string();
}

// Shows what the signature says and checks neither the seal nor the CMS. Details go to standard
// error; only the entitlements go to standard output, where they can be piped on.
int display(const std::string &bundle, const Options &options)
{
    std::string failure;
    const std::optional<ReadSignature> signature = readSignature(bundle, failure);
    if (!signature)
        return printed(failure);
    const std::string folder = BundleSeal::signatureFolder(bundle);
    if (options.entitlements == "-") {
        // A signed bundle without entitlements is a success with no output.
        if (!exists(folder + "/Entitlements.plist"))
            return 0;
        std::string error;
        const std::optional<std::string> bytes = BundleSeal::readFile(folder + "/Entitlements.plist", error);
        if (!bytes)
            return fail(error);
        std::fwrite(bytes->data(), 1, bytes->size(), stdout);
        return 0;
    }
    // The lines are collected and written in one go at the end, so a CMS that cannot be described
    // leaves only its failure line and no half report.
    std::string out;
    const std::string executable = textOf(signature->resources, "executable");
    // Without a sealed executable the bundle's own path is shown.
    out += "Executable=" + (executable.empty() ? bundle : BundleSeal::contentRoot(bundle) + "/" + executable) + "\n";
    out += "Identifier=" + textOf(signature->resources, "identifier") + "\n";
    out += "Format=app bundle with generic\n";
    const PlistValue *files = signature->resources.find("files2");
    const std::size_t fileCount = files ? files->keys().size() : 0;
    // The size is the length of CodeResources and the hash count is the number of sealed entries;
    // the rest of the line is fixed text.
    if (options.verbose >= 2)
        out += "CodeDirectory v=20500 size=" + std::to_string(signature->resourcesBytes->size())
            + " flags=0x0(none) hashes=" + std::to_string(fileCount) + " location=embedded\n";
    // Stays so for an ad hoc seal and for a signer without an organisational unit.
    std::string team = "not set";
    if (signature->cms) {
        std::string error;
        const std::optional<SignatureCms::Signer> signer = SignatureCms::describe(*signature->cms, error);
        if (!signer)
            return failFor(bundle, "invalid signature (" + error + ")");
        out += "Signature size=" + std::to_string(signature->cms->size()) + "\n";
        for (const std::string &authority : signer->authorities)
            out += "Authority=" + authority + "\n";
        if (!signer->teamIdentifier.empty())
            team = signer->teamIdentifier;
    } else {
        out += "Signature=adhoc\n";
    }
    // Counted from the Info.plist on disk now, not from the seal.
    out += "Info.plist entries=" + std::to_string(factsOf(bundle).infoEntries) + "\n";
    out += "TeamIdentifier=" + team + "\n";
    out += "Sealed Resources version=2 rules=1 files=" + std::to_string(fileCount) + "\n";
    out += "Internal requirements count=0 size=12\n";
    std::fwrite(out.data(), 1, out.size(), stderr);
    return 0;
}

// Whether a link recorded at `relative` (inside the root) stays inside the root.
bool linkStaysInside(const std::string &relative, const std::string &target)
{
    // An absolute target leaves the bundle by definition, and an empty one leads nowhere.
    if (target.empty() || target[0] == '/')
        return false;
    std::vector<std::string> parts;
    std::size_t start = 0;
    const std::size_t slash = relative.rfind('/');
    // A link's target is relative to the folder holding the link, so that folder goes in front:
    // "A/B/link" to "../x" becomes "A/B/../x", which ends at A/x and stays inside. "link" to
    // "../x" has no folder to go back from and fails.
    const std::string path = (slash == std::string::npos ? std::string() : relative.substr(0, slash + 1)) + target;
    while (start <= path.size()) {
        // find returns npos after the last slash; min turns that into the end of the path, so the
        // last part is handled like the others and the next start ends the loop.
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string part = path.substr(start, end - start);
        if (part == "..") {
            // Checked at each step, not just at the end: "../Foo.app/x" fails although it might
            // come back into the bundle. The test works on the text alone and does not follow
            // other links.
            if (parts.empty())
                return false;
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    return true;
}

// Why the bundle does not verify, as the line to print; empty when it does.
std::string verifyBundle(const std::string &bundle, const Options &options)
{
    std::string failure;
    const std::optional<ReadSignature> signature = readSignature(bundle, failure);
    if (!signature)
        return failure;
    std::string error;
    const PlistValue *files2 = signature->resources.find("files2");
    const std::optional<BundleSeal::Seal> sealed = files2 ? BundleSeal::fromPlist(*files2, error) : std::nullopt;
    if (!sealed)
        return bundle + ": invalid signature (the sealed resources are damaged)";
    std::vector<std::string> nested;
    // The seal is computed again from the files on disk and compared with the stored one. The same
    // call fills `nested`, which the deep check below uses.
    const std::optional<BundleSeal::Seal> now = BundleSeal::sealOf(bundle, nested, error);
    if (!now)
        return bundle + ": a sealed resource is missing or invalid (" + error + ")";
    const std::string difference = BundleSeal::firstDifference(*sealed, *now);
    if (!difference.empty())
        return bundle + ": a sealed resource is missing or invalid (" + difference + ")";

    const std::string folder = BundleSeal::signatureFolder(bundle);
    const PlistValue *entitlementsHash = signature->resources.find("entitlements");
    // The entitlements get a check of their own, and both halves must be there: a hash without the
    // file fails, and so does a file without a hash.
    if (entitlementsHash || exists(folder + "/Entitlements.plist")) {
        const std::optional<std::string> bytes = BundleSeal::readFile(folder + "/Entitlements.plist", error);
        if (!entitlementsHash || !entitlementsHash->is(PlistValue::Kind::Data) || !bytes
            || BundleSeal::sha256(*bytes) != entitlementsHash->text())
            return bundle + ": a sealed resource is missing or invalid (entitlements modified)";
    }
    if (options.strict) {
        // For a link entry the value is the target and the key its place in the bundle. Only the
        // strict check asks where it leads; the comparison above covers whether it changed.
        for (const auto &[path, entry] : *sealed) {
            if (entry.kind == BundleSeal::Entry::Kind::Link && !linkStaysInside(path, entry.value))
                return bundle + ": invalid destination for symbolic link in bundle (" + path + ")";
        }
    }
    // The steps before this show that the disk matches the seal; this one ties the seal to a key.
    // It takes the bytes as read, and an ad hoc seal skips it.
    if (signature->cms && !SignatureCms::verify(*signature->cms, *signature->resourcesBytes, error))
        return bundle + ": invalid signature (" + error + ")";
    if (options.deep) {
        // Each nested bundle is verified with the same options, so strict and deep apply at each
        // level. Its message ends up in parentheses within the outer one, and the first failure
        // ends the loop.
        for (const std::string &path : nested) {
            const std::string inner = verifyBundle(path, options);
            if (!inner.empty())
                return bundle + ": a nested code is modified or invalid (" + inner + ")";
        }
    }
    return {};
}

} // namespace

// Parses all arguments before the first path is handled, so an unknown option stops the run with
// nothing signed. Options may stand before or after the paths.
int main(int argc, char **argv)
{
    Options options;
    bool operandsOnly = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the following argument as the value even if it starts with a dash, which "--sign
        // -" and "--entitlements -" rely on. False means that there is none left.
        const auto next = [&](std::string &into) {
            if (i + 1 >= argc)
                return false;
            into = argv[++i];
            return true;
        };
        if (operandsOnly || arg.empty() || arg[0] != '-') {
            options.paths.push_back(stripSlashes(arg));
        } else if (arg == "--") {
            operandsOnly = true;
        } else if (arg == "--sign" || arg == "-s") {
            options.mode = Options::Mode::Sign;
            if (!next(options.identity))
                return fail("--sign needs an identity");
        } else if (arg == "--entitlements") {
            if (!next(options.entitlements))
                return fail("--entitlements needs a file");
            if (options.entitlements == ":-")
                options.entitlements = "-";
        } else if (arg == "--force" || arg == "-f") {
            options.force = true;
        } else if (arg == "--deep") {
            options.deep = true;
        } else if (arg == "--strict") {
            options.strict = true;
        } else if (arg == "--xml" || arg == "--timestamp=none") {
        } else if (arg == "--display" || arg == "-d") {
            options.mode = Options::Mode::Display;
        } else if (arg == "-dv" || arg == "-dvv") {
            options.mode = Options::Mode::Display;
            // The number of v's: "-dv" has three characters and gives 1, "-dvv" gives 2. max keeps
            // a higher level set earlier.
            options.verbose = std::max(options.verbose, static_cast<int>(arg.size()) - 2);
        } else if (arg == "--verify") {
            options.mode = Options::Mode::Verify;
        } else if (arg == "-v" || arg == "-vv") {
            // As the first mode-like option -v means verify; after a mode it raises the verbosity,
            // so "--verify -vv" gives 2.
            if (options.mode == Options::Mode::None)
                options.mode = Options::Mode::Verify;
            else
                options.verbose = std::max(options.verbose, static_cast<int>(arg.size()) - 1);
        } else if (arg.rfind("--verbose", 0) == 0) {
            // "--verbose=4" gives 4. A bare "--verbose", an empty value and "=0" all give 1.
            options.verbose = arg.size() > 10 && arg[9] == '=' ? std::max(1, std::atoi(arg.c_str() + 10)) : 1;
        } else {
            return fail("codesign " + arg + " is not available on this system");
        }
    }
    if (options.mode == Options::Mode::None || options.paths.empty())
        return fail("usage: codesign --sign <identity> | -d | --verify [options] <bundle>...");
    if (options.mode == Options::Mode::Display && !options.entitlements.empty() && options.entitlements != "-")
        return fail("writing entitlements to a file is not available on this system");
    // A failed path does not stop the ones after it; the exit status is nonzero when any of them
    // failed.
    int status = 0;
    for (const std::string &path : options.paths) {
        int one = 0;
        switch (options.mode) {
        case Options::Mode::Sign:
            one = signBundle(path, options);
            break;
        case Options::Mode::Display:
            one = display(path, options);
            break;
        case Options::Mode::Verify: {
            const std::string failure = verifyBundle(path, options);
            // As with the real tool, success is silent unless a verbosity was asked for.
            if (!failure.empty())
                one = printed(failure);
            else if (options.verbose > 0)
                std::fprintf(stderr,
                    "%s: valid on disk\n%s: satisfies its Designated Requirement\n",
                    path.c_str(),
                    path.c_str());
            break;
        }
        case Options::Mode::None:
            break;
        }
        if (one != 0)
            status = one;
    }
    return status;
}
