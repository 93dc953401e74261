// The progress record on disk. Each record NAME lives in DIR/NAME.json as one
// JSON object of integer, number or string values. A save writes a temporary
// file, syncs it and renames it over the old one, so a crash or power cut at
// any moment leaves either the old or the new record whole. A damaged file is
// never overwritten silently: it opens as an empty record and is kept aside
// as DIR/NAME.bad for a human to look at (the ones before it as NAME.bad.1
// and NAME.bad.2; older ones are dropped; when something other than a kept
// file is in the way, the damaged file stays where it is and is never saved
// over). A file that is there but cannot be read is not damaged: it is left
// alone and never saved over.
//
// While a record is open its lock DIR/NAME.lock is held (an fcntl lock, so
// per process): a second copy of the game on the same folder reads the
// record but does not save, and says so, instead of overwriting the first
// copy's progress with its own. A copy that cannot take the lock for any
// other reason (the lock file is a folder, a link, not ours to open) does the
// same: it cannot know that it is alone.
#pragma once

#include "engine/platform.hpp"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>

namespace lk {

class FileStore : public Store {
public:
    // Largest record file we accept, in bytes; larger files count as damaged
    // and larger records are refused by flush().
    static constexpr std::size_t kMaxFileBytes = 64 * 1024;
    static constexpr std::size_t kMaxNameLength = 64;
    // Damaged files kept aside per record (NAME.bad, NAME.bad.1, ...).
    static constexpr int kKeptDamaged = 3;

    // `dir` is created if missing; if it cannot be, every flush tries again
    // and, while it fails, throws saying why. An empty `dir` is no folder at
    // all (never the current one): nothing is ever saved. `warn` receives one
    // line per problem found on storage; it may be empty.
    explicit FileStore(std::filesystem::path dir,
                       std::function<void(const std::string&)> warn = {});
    ~FileStore();
    FileStore(FileStore&&) = default;
    FileStore& operator=(FileStore&&) = delete;

    // All three throw std::invalid_argument for a name that is not 1..64
    // characters of [A-Za-z0-9_-].
    Record open(const std::string& name) override;
    // Also throws std::invalid_argument, before touching storage, for a record
    // that could not be read back as written (a value that is not finite, a
    // string that is not UTF-8, an encoding over kMaxFileBytes), and
    // std::system_error when the disk refuses the write; in both cases the
    // record on storage is left as it was. A record that could not be read
    // when opened, or that another copy of the game holds, is never saved:
    // std::runtime_error says why (as it does when there is no folder).
    void flush(const std::string& name, const Record& rec) override;
    // Reads without side effects: nullopt when there is no file or it is
    // unreadable or damaged.
    std::optional<Record> peek(const std::string& name) const override;

    const std::filesystem::path& dir() const { return dir_; }

    // Called inside flush() after the temporary file is written and synced and
    // before it is renamed over the record. For tests that simulate a crash.
    std::function<void()> beforeRename;

    // What a save asks of the disk, one call at a time (POSIX's calls and
    // results: -1 with errno on failure; syncDir returns 0 or the error).
    // Tests stand their own between a save and the disk to see what a power
    // cut at each step would leave.
    struct Disk {
        virtual ~Disk() = default;
        virtual int unlink(const char* path);
        // A new file that nothing else was at: O_CREAT | O_EXCL | O_NOFOLLOW.
        virtual int createNew(const char* path);
        virtual ssize_t write(int fd, const void* data, std::size_t n);
        virtual int fsync(int fd);
        virtual int close(int fd);
        virtual int rename(const char* from, const char* to);
        virtual int syncDir(const char* dir);
    };
    Disk* disk = nullptr;  // none: the real one

private:
    enum class Lock { Held, Taken, Unavailable };
    std::filesystem::path pathFor(const std::string& name, const char* ext) const;
    void warn(const std::string& line) const;
    // Takes NAME's lock if this store does not hold it yet. Taken: another
    // process holds it. Unavailable: no lock can be had here (no folder, or
    // something that is not a lockable file at its name); `why` says which.
    Lock lock(const std::string& name, std::string* why = nullptr);
    // Moves `file` aside as NAME.bad, shifting the older ones along.
    void keepAside(const std::filesystem::path& file, const std::string& name);

    std::filesystem::path dir_;
    std::function<void(const std::string&)> warn_;
    std::map<std::string, int> locks_;          // record name -> descriptor holding its lock
    std::map<std::string, std::string> held_;   // records not to be saved, and why
};

// A base folder of the user's by the XDG rules: $`var` when it is an
// absolute path, else $HOME/`belowHome`; empty when neither is. A value passed
// over (relative, or too long for a path) is said through `say`.
std::filesystem::path xdgBaseDir(const char* var, const char* belowHome,
                                 const std::function<void(const std::string&)>& say = {});

// The folder of the game's records below the user's data folder. Not the
// game's own name: an install into ~/.local puts the assets in
// ~/.local/share/latchkey/, and removing the records must never remove them.
inline constexpr const char* kDataFolderName = "latchkey-progress";

// Where the game keeps its records on this device: on Linux
// $XDG_DATA_HOME/kDataFolderName by the XDG rules ($XDG_DATA_HOME when it is
// an absolute path, else $HOME/.local/share), elsewhere SDL's folder for the
// application. Records an earlier build kept in $XDG_DATA_HOME/latchkey/ or
// latchkey/latchkey/ move here once, never over one already here. Empty when
// there is no sensible place. `say` gets one line for each thing passed over
// or left behind.
std::filesystem::path defaultDataDir(const std::function<void(const std::string&)>& say = {});

}  // namespace lk
