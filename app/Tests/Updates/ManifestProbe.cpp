// The signed-manifest fetcher as the application runs it, in a process of its own, so tests
// can check what a user sees across restarts:
//   manifest_probe <bundle> show     create the fetcher (it reads the cache) and print its state
//   manifest_probe <bundle> fetch    the same after one fetch
#include <cstdio>

#include <QCoreApplication>
#include <QFutureWatcher>
#include <QStringList>

#include "Platform/PlatformPaths.h"
#include "Updates/ManifestFetcherV2.h"

namespace
{

const char *yesNo(bool value)
{
    return value ? "yes" : "no";
}

void print(const ManifestFetcherV2 &fetcher)
{
    std::printf("manifest: %s\n", fetcher.manifest() ? fetcher.manifest()->version.toUtf8().constData() : "none");
    std::printf("fresh: %s\n", yesNo(fetcher.hasFreshManifest()));
    std::printf("update available: %s\n", yesNo(fetcher.updateAvailable()));
    std::printf("update required: %s\n", yesNo(fetcher.updateRequired()));
    std::printf("last error: %s\n", fetcher.lastError() ? fetcher.lastError()->toUtf8().constData() : "none");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    if (args.size() != 2 || (args[1] != QLatin1String("show") && args[1] != QLatin1String("fetch"))) {
        std::fprintf(stderr, "usage: manifest_probe <bundle> show|fetch\n");
        return 2;
    }
    PlatformPaths::setBundlePath(args[0]);
    ManifestFetcherV2 &fetcher = ManifestFetcherV2::shared();
    if (args[1] == QLatin1String("show")) {
        print(fetcher);
        return 0;
    }
    QFutureWatcher<void> watcher;
    QObject::connect(&watcher, &QFutureWatcher<void>::finished, &app, [&fetcher] {
        print(fetcher);
        QCoreApplication::exit(0);
    });
    watcher.setFuture(fetcher.fetch());
    return app.exec();
}
