#pragma once

#include <optional>

#include <QByteArray>
#include <QString>
#include <QStringList>

// Runs Debian's Python with its cryptography package on a sealed file or a vault.
struct SecondOpenerResult {
    QByteArray key;
    QByteArray plaintext;
};

std::optional<SecondOpenerResult> openWithPython(const QStringList &arguments, QString *errors = nullptr);
