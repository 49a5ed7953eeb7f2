#include "on_demand/library_on_first_use.h"

#ifdef __linux__

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <unordered_map>

namespace OnDemand {
namespace {

// Handles by soname. Opened libraries stay open for the program's life.
std::mutex &lock()
{
    static std::mutex mutex;
    return mutex;
}

std::unordered_map<std::string, void *> &handles()
{
    static auto *opened = new std::unordered_map<std::string, void *>;
    return *opened;
}

[[noreturn]] void cannotLoad(const char *what)
{
    // The loader's own wording and exit code for a library missing at start.
    std::fprintf(stderr, "brindell: error while loading shared libraries: %s\n", what);
    std::fflush(stderr);
    std::_Exit(127);
}

} // namespace

void *LibraryOnFirstUse::handle(std::string &error)
{
    std::lock_guard<std::mutex> guard(lock());
    void *&handle = handles()[m_soname];
    if (!handle) {
        // Local: its names serve the forwarders only, never other libraries.
        handle = dlopen(m_soname, RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char *why = dlerror();
            error = why ? why : std::string(m_soname) + ": cannot be opened";
        }
    }
    return handle;
}

void *LibraryOnFirstUse::functionIfPresent(const char *name, std::string &error)
{
    void *library = handle(error);
    if (!library)
        return nullptr;
    dlerror();
    void *found = dlsym(library, name);
    if (!found)
        error = std::string(m_soname) + ": undefined symbol: " + name;
    return found;
}

void *LibraryOnFirstUse::function(const char *name)
{
    std::string error;
    void *found = functionIfPresent(name, error);
    if (!found)
        cannotLoad(error.c_str());
    return found;
}

} // namespace OnDemand

#endif
