#pragma once

#include <optional>

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QVariantMap>

#include "AppCatalogue/AppEntry.h"
#include "Platform/PropertyList.h"

// An application bundle for tests: <folder>/<name>.app/Contents/ with an Info.plist (XML or
// binary), MacOS/<executable> (a real program that writes its pid to markerPath() when it
// starts and runs until SIGTERM, or ignores SIGTERM when asked), Resources/ and, on request,
// a framework with its Versions/Current link, case twins and filler files. The bundle stays
// where it was made; the test's folder owns it.
class FixtureApp
{
public:
    struct Options {
        QString name = QStringLiteral("Fixture"); // the bundle is <name>.app
        QString identifier = QStringLiteral("com.example.fixture"); // empty: the key is left out
        std::optional<QString> bundleName; // CFBundleName
        std::optional<QString> displayName; // CFBundleDisplayName
        QString shortVersion = QStringLiteral("1.0");
        QString version = QStringLiteral("1");
        QString executable; // CFBundleExecutable and the program's name; empty: `name`
        std::optional<QString> category; // LSApplicationCategoryType
        // Further keys as they are: usage descriptions, updater feeds, wrong types on purpose.
        QVariantMap extraInfo;
        PropertyList::Format infoFormat = PropertyList::Format::Xml;
        // Written as Info.plist instead of the dictionary above (damaged lists and the like).
        std::optional<QByteArray> rawInfoPlist;
        bool ignoresTerminate = false;
        // Frameworks/<name> Core.framework/Versions/A/ with Current -> A and top-level links.
        bool withFramework = false;
        // Resources/Readme.txt beside Resources/README.txt: only a case-sensitive volume keeps both.
        bool caseTwins = false;
        // Resources/filler/<n>.bin files of fillerBytes each.
        int fillerFiles = 0;
        qint64 fillerBytes = 0;
        // Further files by their path in the bundle ("Contents/Frameworks/libA.dylib", folders
        // made), written last, so one at the executable's path replaces the program.
        QMap<QString, QByteArray> files;
    };

    FixtureApp(const QString &folder, const Options &options);
    FixtureApp(const QString &folder, const QString &name, const QString &identifier);

    // False when some part could not be written; the test should stop.
    bool isValid() const
    {
        return m_valid;
    }
    QString path() const
    {
        return m_path;
    }
    QString executablePath() const;
    QString infoPlistPath() const;
    // Where the program writes its pid once it runs (outside the bundle, beside it).
    QString markerPath() const
    {
        return m_marker;
    }

    // Signs the bundle (and, deep, what it nests) with the codesign stand-in: "-" ad hoc, else
    // an identity file (TestCa::writeSigningIdentity); entitlements sealed when given. False,
    // with codesign's words in `error`, when it failed.
    bool sign(const QString &identity = QStringLiteral("-"),
        const QVariantMap &entitlements = {},
        QString *error = nullptr) const;

    // The pid the program wrote, waiting up to `timeoutMs` for it; none when it did not start.
    std::optional<qint32> waitUntilStarted(int timeoutMs = 30000) const;
    // Removes the marker, so the next start can be told from this one.
    void clearMarker() const;

    // The dictionary the options give (what Info.plist holds unless rawInfoPlist is set).
    static QVariantMap infoDictionary(const Options &options);

private:
    bool write(const Options &options);

    QString m_path;
    QString m_marker;
    QString m_executable;
    bool m_valid = false;
};

// The entry the app discovery makes of the bundle at `path`, as the Apps window gets it (an
// empty one, and a test failure, when it does not answer within `waitMs`).
AppEntry discoveredEntry(const QString &path, int waitMs);
