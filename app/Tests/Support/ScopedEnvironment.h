#pragma once

#include <map>
#include <optional>
#include <string>

#include <QString>

// Sets or removes environment variables for one test; every variable it touched
// gets its earlier value (or absence) back when it goes out of scope.
class ScopedEnvironment
{
public:
    ScopedEnvironment() = default;
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment &) = delete;
    ScopedEnvironment &operator=(const ScopedEnvironment &) = delete;

    void set(const char *name, const QString &value);
    void unset(const char *name);
    // Puts every touched variable back now (the destructor does it too).
    void restore();

private:
    void remember(const char *name);

    std::map<std::string, std::optional<std::string>> m_saved;
};
