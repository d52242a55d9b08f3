#pragma once

#include <QLibrary>
#include <QString>

// The functions of a system library opened at run time instead of linked: a library that one
// feature needs, with all the libraries it needs in turn, then loads in the processes that use
// that feature and not at the start of every process of the core.
class LibraryFunctions
{
public:
    // `name` and `major` as QLibrary takes them: ("curl", 4) opens libcurl.so.4.
    LibraryFunctions(const QString &name, int major);

    // Sets `function`, declared as its header's decltype(&symbol), to the library's `symbol`;
    // null when the library lacks it.
    template<typename Function>
    void resolve(Function &function, const char *symbol)
    {
        function = reinterpret_cast<Function>(m_library.resolve(symbol));
        m_complete = m_complete && function != nullptr;
    }

    // Whether the library opened and every function resolved so far was found.
    bool complete() const;
    QString errorString() const;

private:
    QLibrary m_library;
    bool m_complete;
};
