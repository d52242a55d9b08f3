#pragma once

#include <optional>

#include <QString>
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
    QString resources() const;

private:
    QTemporaryDir m_dir;
};
