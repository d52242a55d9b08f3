// Writes <folder>/<name>.app the way the tests' fixture bundles are written, for benchmarks that
// need a real bundle of a chosen size, and prints its path.
//
//   make-fixture-app <folder> <name> [--identifier ID] [--version SHORT] [--filler-files N]
//                    [--filler-bytes B] [--framework] [--case-twins] [--binary-plist] [--sign IDENTITY]

#include <cstdio>
#include <QCoreApplication>
#include <QStringList>

#include "Platform/PlatformPaths.h"
#include "Support/FixtureApp.h"

using namespace Qt::StringLiterals;

namespace
{

// Prints the reason and the syntax, and returns 2 so that main can write "return usage(...)".
// Failures in writing or signing the bundle return 1 instead.
int usage(const char *why)
{
    std::fprintf(stderr,
        "make-fixture-app: %s\n"
        "usage: make-fixture-app <folder> <name> [--identifier ID] [--version SHORT] [--filler-files N]\n"
        "       [--filler-bytes B] [--framework] [--case-twins] [--binary-plist] [--sign IDENTITY]\n",
        why);
    return 2;
}

} // namespace

// Reads the options, writes the bundle, signs it if asked and prints its path last, so standard
// output carries a path only on success.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The codesign stand-in comes from the built bundle, as in the tests.
    PlatformPaths::setBundlePath(QStringLiteral(VELMORA_BUNDLE_DIR));
    const QStringList args = app.arguments().mid(1);
    // A leading dash is refused in both places, so a forgotten folder or name is reported instead
    // of an option being taken for it.
    if (args.size() < 2 || args[0].startsWith(u'-') || args[1].startsWith(u'-'))
        return usage("a folder and a name come first");
    FixtureApp::Options options;
    options.name = args[1];
    // The default identifier is lower case without spaces: "My App" gives com.example.myapp. A
    // later --identifier replaces it.
    options.identifier = QStringLiteral("com.example.") + args[1].toLower().remove(u' ');
    // Stays empty without --sign, which leaves the signing step out.
    std::optional<QString> identity;
    for (qsizetype i = 2; i < args.size(); ++i) {
        const QString &flag = args[i];
        // Takes the next argument and moves the loop's index past it, so call it once per option.
        // It accepts text that starts with a dash, which "--sign -" depends on. At the end of the
        // list it returns nothing.
        const auto value = [&]() -> std::optional<QString> {
            if (i + 1 >= args.size())
                return std::nullopt;
            return args[++i];
        };
        // Accepts whole numbers from 0 up. "12x" fails the conversion, "-3" converts but is
        // negative, and a missing value leaves ok false; all three give nothing.
        const auto count = [&]() -> std::optional<qint64> {
            const auto text = value();
            bool ok = false;
            const qint64 n = text ? text->toLongLong(&ok) : -1;
            return ok && n >= 0 ? std::optional<qint64>(n) : std::nullopt;
        };
        if (flag == u"--identifier"_s) {
            const auto v = value();
            if (!v)
                return usage("--identifier needs a value");
            options.identifier = *v;
        } else if (flag == u"--version"_s) {
            const auto v = value();
            if (!v)
                return usage("--version needs a value");
            options.shortVersion = *v;
        } else if (flag == u"--filler-files"_s) {
            const auto n = count();
            // The upper limit also keeps the cast to int below from overflowing.
            if (!n || *n > 10'000'000)
                return usage("--filler-files needs a count");
            options.fillerFiles = static_cast<int>(*n);
        } else if (flag == u"--filler-bytes"_s) {
            const auto n = count();
            if (!n)
                return usage("--filler-bytes needs a size");
            options.fillerBytes = *n;
        } else if (flag == u"--framework"_s) {
            options.withFramework = true;
        } else if (flag == u"--case-twins"_s) {
            options.caseTwins = true;
        } else if (flag == u"--binary-plist"_s) {
            options.infoFormat = PropertyList::Format::Binary;
        } else if (flag == u"--sign"_s) {
            identity = value();
            if (!identity)
                return usage("--sign needs an identity (\"-\" for ad hoc)");
        } else {
            // Stray arguments without a dash end here too, since only the first two are
            // positional.
            return usage(qPrintable(u"unknown option "_s + flag));
        }
    }
    const FixtureApp bundle(args[0], options);
    if (!bundle.isValid()) {
        std::fprintf(stderr, "make-fixture-app: could not write %s\n", qPrintable(bundle.path()));
        return 1;
    }
    // Signing follows the write because it works on the finished bundle; a failure here ends the
    // program before the path is printed.
    if (identity) {
        QString error;
        if (!bundle.sign(*identity, {}, &error)) {
            std::fprintf(stderr, "make-fixture-app: signing failed: %s\n", qPrintable(error));
            return 1;
        }
    }
    std::printf("%s\n", qPrintable(bundle.path()));
    return 0;
}
