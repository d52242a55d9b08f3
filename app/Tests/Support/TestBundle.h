#pragma once

#include <optional>

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A throw-away Velmora.app with its own Info.plist and resources; the process uses it while
// the object lives and goes back to the build's bundle afterwards.
class TestBundle
{
public:
    // Each optional becomes a <string> entry of the information dictionary when set.
    TestBundle(std::optional<QString> shortVersion, std::optional<QString> buildNumber);
    ~TestBundle();
    TestBundle(const TestBundle &) = delete;
    TestBundle &operator=(const TestBundle &) = delete;

    void writeInfoPlist(const QString &dictionaryBody);
    void removeInfoPlist();
    void copyResource(const QString &fromBuildBundle, const QString &asName);
    // Links every other part of the build's bundle in (its programs, scripts, tools and the
    // helpers in bin/ but those named in `exceptInBin`), for tests that run the whole
    // application with a program of their own in one helper's place.
    void linkBuildBundle(const QStringList &exceptInBin) const;
    QString resources() const;

private:
    QTemporaryDir m_dir;
};
