/*
 * Wraps one folder made by mkdtemp, which overwrites the X's in t with the name it chose.
 */
#include "platform/common/temp_dir.hpp"

#include <stdlib.h>

#include <stdexcept>
#include <system_error>

namespace lk {

TempDir::TempDir(const std::string& prefix) {
    std::string t = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
    if (!::mkdtemp(t.data())) throw std::runtime_error("cannot make a temporary folder " + t);
    path_ = t;
}

TempDir::~TempDir() {
    std::error_code ec;
    // With an error_code, a failed removal does not throw out of the destructor.
    std::filesystem::remove_all(path_, ec);
}

}  // namespace lk
