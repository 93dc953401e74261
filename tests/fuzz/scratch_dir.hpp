// A folder of the fuzz target's own under TMPDIR, made at its first use and
// removed at exit.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace lkfuzz {

// `what` names the target in the folder's name. Never destroyed before the
// exit handler.
inline const std::filesystem::path& scratchDir(const char* what) {
    namespace fs = std::filesystem;
    static const fs::path* dir = [what] {
        std::string tmpl = (fs::temp_directory_path() / ("lk-fuzz-" + std::string(what) + "-XXXXXX")).string();
        if (!::mkdtemp(tmpl.data())) std::abort();
        auto* made = new fs::path(tmpl);
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(*dir, ec);
        });
        return made;
    }();
    return *dir;
}

}  // namespace lkfuzz
