#include "engine/shared_library.hpp"

#include <dlfcn.h>

namespace lk {

void* openLibrary(const std::string& file) {
    // Never closed: the library's functions are kept in tables for as long
    // as the program runs.
    void* lib = dlopen(file.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!lib) {
        const char* why = dlerror();
        throw LibraryError("cannot load " + file + ": " + (why ? why : "unknown error"));
    }
    return lib;
}

void* librarySymbol(void* library, const std::string& file, const char* name) {
    dlerror();
    void* f = dlsym(library, name);
    if (!f) {
        const char* why = dlerror();
        throw LibraryError("cannot find " + std::string(name) + " in " + file + ": " +
                           (why ? why : "not there"));
    }
    return f;
}

}  // namespace lk
