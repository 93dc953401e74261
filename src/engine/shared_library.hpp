// Libraries the game opens itself the first time it needs them, rather than
// having the loader map them before the game starts: the SVG renderer brings
// some thirty libraries, the mixer twenty, and a start whose pictures all
// come from the cache needs neither before its first frame.
#pragma once

#include <stdexcept>
#include <string>

namespace lk {

struct LibraryError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The library by its file name, as the loader finds it (a soname such as
// "librsvg-2.so.2"), with everything it needs; throws LibraryError saying
// which library and why. Opened once: later calls return the same handle.
void* openLibrary(const std::string& file);

// A function of the library or of a library it needs; throws LibraryError
// naming the function and the library.
void* librarySymbol(void* library, const std::string& file, const char* name);

}  // namespace lk

// A table of calls is a struct with one pointer per function, named as the
// function, listed by an X-macro. LK_DEFINE_CALLS(Table, name, LIST, file)
// defines `const Table& name()`, which fills the table on its first call
// (other threads wait for it) from the library opened by file name, and
// throws LibraryError while it cannot be. A build that links the library
// instead (LK_LAZY_LIBS off, as on Android) takes the linked functions.
#if LK_LAZY_LIBS
#define LK_CALL_FOUND(f) \
    table.f = reinterpret_cast<decltype(table.f)>(::lk::librarySymbol(lib, file, #f));
#define LK_DEFINE_CALLS(Table, name, LIST, soname)        \
    const Table& name() {                                 \
        static const Table calls = [] {                   \
            Table table;                                  \
            const std::string file = (soname);            \
            void* const lib = ::lk::openLibrary(file);    \
            LIST(LK_CALL_FOUND)                           \
            return table;                                 \
        }();                                              \
        return calls;                                     \
    }
#else
#define LK_CALL_LINKED(f) table.f = &::f;
#define LK_DEFINE_CALLS(Table, name, LIST, soname)        \
    const Table& name() {                                 \
        static const Table calls = [] {                   \
            Table table;                                  \
            LIST(LK_CALL_LINKED)                          \
            return table;                                 \
        }();                                              \
        return calls;                                     \
    }
#endif
