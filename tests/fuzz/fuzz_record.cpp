// Feeds arbitrary bytes to the record reader as if they were a progress file
// found on the device. Opening must never crash, and whatever opens must save
// (the writer never refuses what the reader accepted) and read back unchanged. Saves sync to disk, so run it with TMPDIR on a
// memory file system (TMPDIR=/dev/shm) for a useful speed.
#include "platform/common/file_store.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>

#include "scratch_dir.hpp"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fs::path& dir = lkfuzz::scratchDir("record");
    {
        std::ofstream out(dir / "myData.json", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        if (!out) std::abort();
    }
    lk::FileStore store(dir);
    lk::Record rec = store.open("myData");
    // What opened must save: a record the writer refuses would never
    // store new progress again.
    try {
        store.flush("myData", rec);
    } catch (const std::invalid_argument&) {
        std::abort();
    }
    if (store.open("myData") != rec) std::abort();
    return 0;
}
