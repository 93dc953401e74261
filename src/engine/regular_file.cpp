/*
 * Reads files under a size limit and replaces files whole. Checking and reading both go through
 * openRegularFile, which opens first and then examines the descriptor, so its verdict concerns the
 * very file that is read even if the name changes meanwhile. File errors come back in FileContents
 * or as false. Only openRegularFile hands out an open descriptor; the functions built on it close
 * theirs.
 */
#include "engine/regular_file.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lk {

int openRegularFile(const std::string& path, std::size_t maxBytes, FileContents& out) {
    // O_NONBLOCK lets a FIFO without a writer open at once, so it can be refused below; O_NOCTTY
    // keeps a terminal from becoming the process's controlling one.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        // Kept at once, because lstat may overwrite errno. lstat looks at the link itself, which
        // tells a link whose target is gone from a name that does not exist.
        const int err = errno;
        struct stat link {};
        const bool isLink = ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
        out.kind = err == ENOENT || err == ENOTDIR ? FileContents::Missing : FileContents::Failed;
        out.reason = err == ELOOP                        ? "is a symbolic link that leads round in a loop"
                     : isLink && out.kind == FileContents::Missing ? "is a symbolic link to a file that is missing"
                     : out.kind == FileContents::Missing ? "file is missing"
                                                         : std::strerror(err);
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        out.kind = FileContents::Failed;
        out.reason = std::strerror(errno);
        ::close(fd);
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        out.kind = FileContents::NotRegular;
        out.reason = S_ISDIR(st.st_mode)    ? "is a folder, not a file"
                     : S_ISFIFO(st.st_mode) ? "is a pipe (FIFO), not a file"
                                            : "is a device or socket, not a file";
        ::close(fd);
        return -1;
    }
    out.size = static_cast<std::size_t>(st.st_size);
    // The sign is tested first, since the cast would turn a negative size into a huge number.
    if (st.st_size < 0 || static_cast<unsigned long long>(st.st_size) > maxBytes) {
        out.kind = FileContents::TooLarge;
        out.reason = "is larger than " + std::to_string(maxBytes) + " bytes";
        ::close(fd);
        return -1;
    }
    out.kind = FileContents::Read;
    return fd;
}

// read may return fewer bytes than asked, so it repeats until n reaches 0; a call interrupted by a
// signal is tried again. Asking for 0 bytes succeeds without reading.
bool readExactly(int fd, void* to, std::size_t n) {
    auto* at = static_cast<char*>(to);
    while (n > 0) {
        ssize_t got = ::read(fd, at, n);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        at += got;
        n -= static_cast<std::size_t>(got);
    }
    return true;
}

FileContents checkRegularFile(const std::string& path, std::size_t maxBytes) {
    FileContents out;
    int fd = openRegularFile(path, maxBytes, out);
    if (fd >= 0) ::close(fd);
    return out;
}

FileContents readRegularFile(const std::string& path, std::size_t maxBytes) {
    FileContents out;
    int fd = openRegularFile(path, maxBytes, out);
    if (fd < 0) return out;
    // The size can change while we read: read one byte past the limit so a
    // file that grew is still recognised as too large.
    const std::size_t limit = maxBytes + 1;
    // One byte beyond the reported size leaves room for the read that returns 0: an unchanging
    // 10-byte file fills 10 of 11 and ends without growing the buffer.
    std::string buf(std::min(limit, out.size + 1), '\0');
    std::size_t got = 0;
    for (;;) {
        if (got == buf.size()) {
            if (buf.size() >= limit) break;
            buf.resize(std::min(limit, buf.size() * 2 + 4096));
        }
        ssize_t n = ::read(fd, buf.data() + got, buf.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            out.kind = FileContents::Failed;
            out.reason = std::strerror(errno);
            ::close(fd);
            return out;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (got > maxBytes) {
        out.kind = FileContents::TooLarge;
        out.reason = "is larger than " + std::to_string(maxBytes) + " bytes";
        return out;
    }
    buf.resize(got);
    out.bytes = std::move(buf);
    out.size = got;
    return out;
}

bool writeFileWhole(const std::string& path, std::initializer_list<std::string_view> parts) {
    // A name of its own, made here and now (O_EXCL): nothing already at a
    // temporary name (a link, a pipe, another writer's file) is ever opened,
    // let alone written through, and two writers of one file never share one.
    std::string tmp = path + ".XXXXXX.tmp";
    // The 4 is the length of .tmp, which follows the six X's. The call writes the chosen
    // characters into tmp, so rename and unlink below use the real name.
    int fd = ::mkostemps(tmp.data(), 4, O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = true;
    for (std::string_view part : parts) {
        const char* at = part.data();
        std::size_t left = part.size();
        while (ok && left > 0) {
            ssize_t n = ::write(fd, at, left);
            if (n < 0 && errno == EINTR) continue;
            ok = n > 0;
            if (ok) {
                at += n;
                left -= static_cast<std::size_t>(n);
            }
        }
    }
    // close stands first so that it runs even after a failed write; its own failure counts too, as
    // some write errors show up only here.
    ok = ::close(fd) == 0 && ok;
    if (ok && std::rename(tmp.c_str(), path.c_str()) == 0) return true;
    ::unlink(tmp.c_str());
    return false;
}

}  // namespace lk
