// Reading a file the game depends on (artwork, sound definitions, scripts,
// the progress record) without ever blocking or being led astray: only a
// regular file is read, opened non-blocking so that a FIFO or a device in
// its place cannot hang start-up, and never more than a stated size.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

namespace lk {

struct FileContents {
    enum Kind {
        Read,        // `bytes` holds the whole file
        Missing,     // no such file
        NotRegular,  // a folder, FIFO, device or socket is in its place
        TooLarge,    // larger than the limit; nothing was read
        Failed,      // exists but could not be read (permissions, I/O error, ...)
    } kind = Missing;
    std::string bytes;
    std::string reason;   // why, for every kind but Read
    std::size_t size = 0;  // the file's size on disk, when it is a regular file
};

// Reads the file at `path` if it is a regular file of at most `maxBytes`
// bytes. A symbolic link is followed.
FileContents readRegularFile(const std::string& path, std::size_t maxBytes);

// The same checks without reading anything: `kind` is Read (and `bytes`
// empty) when a regular file of at most `maxBytes` bytes is there.
FileContents checkRegularFile(const std::string& path, std::size_t maxBytes);

// The same checks, leaving the file open: its descriptor (opened
// non-blocking, close-on-exec; the caller closes it) with `out.kind` Read
// and `out.size` its size, or -1 with `out` saying why.
int openRegularFile(const std::string& path, std::size_t maxBytes, FileContents& out);

// Reads exactly `n` bytes from `fd` into `to`; false when the file ends
// first or a read fails.
bool readExactly(int fd, void* to, std::size_t n);

// Writes `parts`, one after another, to a temporary file beside `path` and
// renames it into place: the file is then whole or as it was. The temporary
// file is a new one with a name of its own (`path`.XXXXXX.tmp, readable by
// the user alone), so nothing planted beside `path` is written through.
// False when it could not (nothing is left behind). For caches: no sync to
// the disk.
bool writeFileWhole(const std::string& path, std::initializer_list<std::string_view> parts);

}  // namespace lk
