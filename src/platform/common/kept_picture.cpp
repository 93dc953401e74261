#include "platform/common/kept_picture.hpp"

#include <zlib.h>

#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/regular_file.hpp"

namespace lk {

namespace {

constexpr char kMark[4] = {'L', 'K', 'p', 'x'};

std::uint32_t checksum(const std::uint32_t* px, std::size_t n) {
    // zlib's crc32 takes at most 4 GiB at a time: far more than a kept picture.
    return std::uint32_t(crc32(0, reinterpret_cast<const Bytef*>(px), uInt(n * 4)));
}

void put32(char* at, std::uint32_t v) { std::memcpy(at, &v, 4); }

std::uint32_t get32(const char* at) {
    std::uint32_t v;
    std::memcpy(&v, at, 4);
    return v;
}

// Bytes a picture of that size takes on disk; 0 when it is not one we keep.
std::size_t fileBytes(int w, int h) {
    if (w <= 0 || h <= 0 || w > 16384 || h > 16384) return 0;
    std::size_t n = kKeptPictureHeaderBytes + std::size_t(w) * std::size_t(h) * 4;
    return n <= kMaxKeptPictureBytes ? n : 0;
}

}  // namespace

std::string keptPictureHeader(int w, int h, int pad, const std::vector<std::uint32_t>& px) {
    std::string hdr(kKeptPictureHeaderBytes, '\0');
    std::memcpy(hdr.data(), kMark, 4);
    put32(&hdr[4], std::uint32_t(w));
    put32(&hdr[8], std::uint32_t(h));
    put32(&hdr[12], std::uint32_t(pad));
    put32(&hdr[16], checksum(px.data(), px.size()));
    return hdr;
}

bool writeKeptPicture(const std::string& file, const std::vector<std::uint32_t>& px, int w, int h, int pad) {
    if (!fileBytes(w, h) || px.size() != std::size_t(w) * std::size_t(h)) return false;
    const std::string hdr = keptPictureHeader(w, h, pad, px);
    return writeFileWhole(file, {hdr, {reinterpret_cast<const char*>(px.data()), px.size() * 4}});
}

bool readKeptPicture(const std::string& file, int w, int h, int pad, KeptPicture& out) {
    const std::size_t want = fileBytes(w, h);
    if (!want) return false;
    // Never more than the picture needs: a longer file is not read at all,
    // a shorter one is found out by its length.
    FileContents c;
    const int fd = openRegularFile(file, want, c);
    if (fd < 0 && c.kind == FileContents::Missing) return false;
    char hdr[kKeptPictureHeaderBytes];
    bool ok = fd >= 0 && c.size == want && readExactly(fd, hdr, sizeof hdr) && std::memcmp(hdr, kMark, 4) == 0 &&
              get32(&hdr[4]) == std::uint32_t(w) && get32(&hdr[8]) == std::uint32_t(h) &&
              get32(&hdr[12]) == std::uint32_t(pad);
    if (ok) {
        out.w = w;
        out.h = h;
        out.pad = pad;
        out.px.resize(std::size_t(w) * std::size_t(h));
        ok = readExactly(fd, out.px.data(), out.px.size() * 4) &&
             checksum(out.px.data(), out.px.size()) == get32(&hdr[16]);
    }
    if (fd >= 0) ::close(fd);
    if (!ok) {
        out = {};
        std::error_code ec;  // a link goes, not what it points at
        std::filesystem::remove(file, ec);
        return false;
    }
    // The least recently used go first when the cache is full.
    ::utimensat(AT_FDCWD, file.c_str(), nullptr, AT_SYMLINK_NOFOLLOW);
    return true;
}

}  // namespace lk
