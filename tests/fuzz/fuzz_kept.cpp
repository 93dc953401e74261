// Feeds arbitrary bytes to the raster cache's reader as if they were a
// picture kept from an earlier run. The first four bytes are the size the
// piece needs (two little-endian 16-bit numbers, at most 512 each); the rest
// is the file. What is read must be exactly a picture of that size whose
// bytes, written again, are the file; anything else must be refused and its
// file removed. Nothing may crash.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/common/kept_picture.hpp"
#include "scratch_dir.hpp"

namespace fs = std::filesystem;

namespace {

std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    const int w = (data[0] | data[1] << 8) % 513, h = (data[2] | data[3] << 8) % 513;
    const std::string bytes(reinterpret_cast<const char*>(data + 4), size - 4);
    const fs::path file = lkfuzz::scratchDir("kept") / "kept.px";
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) std::abort();
    }
    lk::KeptPicture k;
    if (lk::readKeptPicture(file.string(), w, h, 1, k)) {
        if (k.w != w || k.h != h || k.pad != 1 || k.px.size() != std::size_t(w) * std::size_t(h)) std::abort();
        if (!lk::writeKeptPicture(file.string(), k.px, k.w, k.h, k.pad) || readAll(file) != bytes) std::abort();
    } else if (w > 0 && h > 0 && fs::exists(fs::symlink_status(file))) {
        std::abort();  // refused, yet left to be refused again at every start
    }
    std::error_code ec;
    fs::remove(file, ec);
    return 0;
}
