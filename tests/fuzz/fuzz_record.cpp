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

namespace fs = std::filesystem;

namespace {

// Made once and removed at exit; never destroyed before the exit handler.
const fs::path& scratchDir() {
    static const fs::path* dir = [] {
        std::string tmpl = (fs::temp_directory_path() / "lk-fuzz-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) std::abort();
        auto* made = new fs::path(tmpl);
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(scratchDir(), ec);
        });
        return made;
    }();
    return *dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fs::path& dir = scratchDir();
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
