// A separate program over the real vault, so tests can check what survives a restart:
//   vault_probe save <entry> <field> <value>   load, set the field, save (exit 1 with the error)
//   vault_probe load <entry> <field>           print the field's value (exit 1 with the error)
//   vault_probe set-aside                      move an unreadable vault aside, print its new name
#include <cstdio>

#include <QCoreApplication>
#include <QStringList>

#include "Foundation/SecretVault.h"

namespace
{

int failWith(const VaultError &error)
{
    std::fprintf(stderr, "%s\n", message(error).toUtf8().constData());
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    SecretVault &vault = SecretVault::shared();
    if (args.size() == 4 && args[0] == QLatin1String("save")) {
        auto entries = vault.load();
        if (!entries)
            return failWith(entries.error());
        SecretVault::Entries changed = std::move(entries).value();
        SecretVault::setValue(args[3], args[2], args[1], changed);
        const auto saved = vault.save(changed, vault.vaultURL());
        return saved ? 0 : failWith(saved.error());
    }
    if (args.size() == 3 && args[0] == QLatin1String("load")) {
        const auto entries = vault.load();
        if (!entries)
            return failWith(entries.error());
        std::printf("%s\n", entries.value().value(args[1]).value(args[2]).toUtf8().constData());
        return 0;
    }
    if (args.size() == 1 && args[0] == QLatin1String("set-aside")) {
        const auto moved = vault.setAside();
        if (!moved)
            return failWith(moved.error());
        std::printf("%s\n", moved.value().value_or(QString()).toUtf8().constData());
        return 0;
    }
    std::fprintf(stderr, "usage: vault_probe save|load|set-aside ...\n");
    return 2;
}
