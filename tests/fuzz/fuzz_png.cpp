// Feeds arbitrary bytes to the PNG reader the baked art's pages are read
// with. A file it cannot use must be refused with std::runtime_error; what
// it reads must have as many pixels as its size says and come back the same
// through the writer. Nothing may crash, and a small file never costs much
// memory (the fuzzer's memory limit).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/raster.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    int w = 0, h = 0;
    std::vector<std::uint32_t> px;
    try {
        lk::decodePng(bytes, w, h, px);
    } catch (const std::runtime_error&) {
        return 0;
    }
    if (w <= 0 || h <= 0 || px.size() != std::size_t(w) * std::size_t(h)) std::abort();
    int w2 = 0, h2 = 0;
    std::vector<std::uint32_t> again;
    lk::decodePng(lk::encodePng(w, h, px.data()), w2, h2, again);
    if (w2 != w || h2 != h || again != px) std::abort();
    return 0;
}
