/*
 * Passes the arguments to a Python script in a separate process and decodes the JSON object it
 * prints into raw bytes.
 */
#include "SecondOpener.h"

#include <nlohmann/json.hpp>

#include <QProcess>

using namespace Qt::StringLiterals;

std::optional<SecondOpenerResult> openWithPython(const QStringList &arguments, QString *errors)
{
    QProcess python;
    // The distribution's interpreter and package, never one from a user's PATH.
    python.start(u"/usr/bin/python3"_s, QStringList { QStringLiteral(VELMORA_SECOND_OPENER) } + arguments);
    // A timeout, crash or nonzero exit fills `errors`; an unusable reply further down leaves it
    // untouched.
    if (!python.waitForFinished(30000) || python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0) {
        if (errors)
            *errors = QString::fromUtf8(python.readAllStandardError());
        return std::nullopt;
    }
    const QByteArray out = python.readAllStandardOutput();
    // The final false turns off exceptions: malformed JSON yields a discarded value, which
    // is_object() rejects.
    const nlohmann::json reply = nlohmann::json::parse(out.constData(), out.constData() + out.size(), nullptr, false);
    if (!reply.is_object())
        return std::nullopt;
    // The key arrives as hex, the plaintext as base64; an absent field becomes empty bytes.
    return SecondOpenerResult {
        QByteArray::fromHex(QByteArray::fromStdString(reply.value("key", ""))),
        QByteArray::fromBase64(QByteArray::fromStdString(reply.value("plaintext", ""))),
    };
}
