/*
 * Writes signing identities through TestCa and runs the image script in bash to pack a bundle with
 * one. writeTrustedIdentity() builds on writeIdentity() and then points an environment variable at
 * the root certificate. make() needs an identity file that already exists, and doesn't call
 * toolsPresent() itself.
 */
#include "UpdateImage.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include "Platform/PlatformTools.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TestCa.h"

using namespace Qt::StringLiterals;

namespace UpdateImage
{

bool writeIdentity(const QString &identityPath, const QString &rootPath, const QString &signerName)
{
    // A signerName of "X" gives the names "X", "X Intermediate" and "X Root".
    if (!TestCa::writeSigningIdentity(identityPath,
            { signerName, signerName + u" Intermediate"_s, signerName + u" Root"_s },
            u"TEAM123456"_s))
        return false;
    if (rootPath.isEmpty())
        return true;
    QFile root(rootPath);
    // The root is read back from the identity just written, so that must come first. An empty
    // result stops before the root file is opened and truncated.
    const QByteArray pem = TestCa::signingRootOf(identityPath);
    return !pem.isEmpty() && root.open(QIODevice::WriteOnly | QIODevice::Truncate) && root.write(pem) == pem.size();
}

QString writeTrustedIdentity(ScopedEnvironment &environment, const QString &folder, const QString &stem)
{
    const QString identity = folder + u'/' + stem + u".pem"_s;
    const QString root = folder + u'/' + stem + u"-root.pem"_s;
    if (!writeIdentity(identity, root, u"Velmora "_s + stem))
        return {};
    // Set only once both files are written, so a failure leaves the environment as it was.
    environment.set("VELMORA_TEST_SIGNING_ROOT_FILE", root);
    return identity;
}

bool make(const QString &bundle, const QString &identityPath, const QString &imagePath, QString *error)
{
    QProcess script;
    script.setProcessChannelMode(QProcess::MergedChannels);
    // The whole application bundle goes into each image: gzip's strongest level would cost
    // half a minute of a core every time.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Goes into a copy of the environment handed to the script; this process's own variables don't
    // change.
    environment.insert(u"VELMORA_IMAGE_GZIP_LEVEL"_s, u"1"_s);
    script.setProcessEnvironment(environment);
    script.start(u"/bin/bash"_s,
        { QStringLiteral(VELMORA_MAKE_UPDATE_IMAGE), PlatformTools::path(Tool::Codesign), identityPath, bundle,
            imagePath });
    const bool finished = script.waitForFinished(300000);
    const bool ok = finished && script.exitStatus() == QProcess::NormalExit && script.exitCode() == 0;
    // `error` is written only on failure. Because the channels are merged, it holds the script's
    // normal output as well as its errors.
    if (!ok && error)
        *error = finished ? QString::fromUtf8(script.readAll()) : u"make-update-image.sh did not finish"_s;
    return ok;
}

bool toolsPresent()
{
    // mksquashfs may be anywhere on PATH, while the two mount helpers must be at these fixed
    // paths.
    return !QStandardPaths::findExecutable(u"mksquashfs"_s).isEmpty() && QFileInfo::exists(u"/usr/bin/squashfuse"_s)
        && QFileInfo::exists(u"/usr/bin/fusermount3"_s) && QFileInfo::exists(u"/dev/fuse"_s);
}

} // namespace UpdateImage
