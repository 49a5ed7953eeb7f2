#pragma once

#include <string>

// The database client, TLS/crypto and password-hash libraries are needed only
// once someone signs in, yet loading them with the program costs its start
// several milliseconds and a few MB before the sign-in page shows. So the
// program does not link them: each function it calls from them is defined in
// this folder by a forwarder that opens the library on the first call and
// calls the library's own function (Windows links such libraries with
// /DELAYLOAD; Linux has no such option).
//
// A library that cannot be opened ends the program with the loader's message
// and exit code, as a missing library would have at start, unless the program
// can do without it (functionIfPresent).

namespace OnDemand {

class LibraryOnFirstUse {
public:
    // `soname` as the dynamic loader knows it, e.g. "libsodium.so.23", or
    // a file's absolute path.
    explicit constexpr LibraryOnFirstUse(const char *soname) : m_soname(soname) {}

    // The library's own `name`, opening the library on the first call.
    // Thread-safe; never null (a missing function ends the program).
    void *function(const char *name);

    // The same for a library the program can do without (our own modules):
    // null when the library or the function is missing, with the loader's
    // message in `error`. A later call tries again.
    void *functionIfPresent(const char *name, std::string &error);

private:
    void *handle(std::string &error);

    const char *m_soname;
};

// The function of `library` named `name`, as a pointer of its declared type:
//   static const auto real = OnDemand::resolve<decltype(&mysql_init)>(lib, "mysql_init");
template <typename Function>
Function resolve(LibraryOnFirstUse &library, const char *name)
{
    return reinterpret_cast<Function>(library.function(name));
}

} // namespace OnDemand

// Defines the forwarder of `name` (declared by the library's header) with its
// parameters and their names as the header gives them, e.g.
//   ON_DEMAND(mariadb, unsigned int, mysql_errno, (MYSQL *mysql), (mysql))
// The library's function is looked up once, on the first call.
#define ON_DEMAND(library, result, name, parameters, arguments)                                        \
    result name parameters                                                                             \
    {                                                                                                  \
        static const auto real = OnDemand::resolve<decltype(&name)>(library, #name);                   \
        return real arguments;                                                                         \
    }
