#include "platform/common/file_store.hpp"

#include "engine/regular_file.hpp"

#include <SDL.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace lk {

namespace fs = std::filesystem;

namespace {

void checkName(const std::string& name) {
    if (name.empty() || name.size() > FileStore::kMaxNameLength)
        throw std::invalid_argument("record name must be 1 to 64 characters");
    for (unsigned char c : name) {
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                  c == '_' || c == '-';
        if (!ok) throw std::invalid_argument("record name may hold only A-Z a-z 0-9 _ -");
    }
}

std::system_error sysError(const std::string& what) {
    return std::system_error(errno, std::generic_category(), what);
}

// Closes a descriptor on every path out of a scope.
struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    // Closes now and reports whether the close succeeded.
    bool close() {
        int f = fd;
        fd = -1;
        return ::close(f) == 0;
    }
};

struct FileRead {
    // Missing: no file. Unreadable: there, but the system would not let us
    // read it (permissions, I/O error, out of descriptors): it may well be
    // whole. Read: `bytes` holds it (still to be parsed). Damaged: of a kind
    // or size that cannot be a record (`reason` says which).
    enum Kind { Missing, Unreadable, Damaged, Read } kind = Missing;
    std::string bytes;   // when Read
    std::string reason;  // when Unreadable or Damaged
};

// Only a regular file is read (a FIFO in its place must not hang start-up),
// and at most one byte more than we accept.
FileRead readFile(const fs::path& path) {
    FileContents in = readRegularFile(path.string(), FileStore::kMaxFileBytes);
    FileRead out;
    out.reason = in.reason;
    switch (in.kind) {
    case FileContents::Missing: out.kind = FileRead::Missing; break;
    case FileContents::Failed: out.kind = FileRead::Unreadable; break;
    case FileContents::NotRegular:
    case FileContents::TooLarge: out.kind = FileRead::Damaged; break;
    case FileContents::Read:
        out.kind = FileRead::Read;
        out.bytes = std::move(in.bytes);
        break;
    }
    return out;
}

using json = nlohmann::json;

// Accepts exactly one flat object of integer, number and string values and
// stops at the first thing that is not, so deep nesting costs nothing.
class RecordReader {
public:
    Record rec;
    std::string problem;

    bool null() { return fail("a value is null"); }
    bool boolean(bool) { return fail("a value is true or false"); }
    bool number_integer(json::number_integer_t v) { return put(std::int64_t{v}); }
    bool number_unsigned(json::number_unsigned_t v) {
        if (v <= static_cast<json::number_unsigned_t>(std::numeric_limits<std::int64_t>::max()))
            return put(static_cast<std::int64_t>(v));
        return put(static_cast<double>(v));
    }
    bool number_float(json::number_float_t v, const std::string&) {
        if (!std::isfinite(v)) return fail("a number is out of range");
        return put(double{v});
    }
    bool string(std::string& v) { return put(std::move(v)); }
    bool binary(json::binary_t&) { return fail("a value is binary"); }
    bool start_object(std::size_t) {
        if (depth_ != 0) return fail("a value is an object");
        depth_ = 1;
        return true;
    }
    bool key(std::string& k) {
        key_ = std::move(k);
        return true;
    }
    bool end_object() {
        depth_ = 0;
        return true;
    }
    bool start_array(std::size_t) {
        return fail(depth_ == 0 ? "the file is not an object" : "a value is an array");
    }
    bool end_array() { return fail("unexpected end of array"); }
    bool parse_error(std::size_t pos, const std::string&, const json::exception&) {
        return fail("not valid JSON near byte " + std::to_string(pos));
    }

private:
    template <class V>
    bool put(V&& v) {
        if (depth_ == 0) return fail("the file is not an object");
        rec[key_] = StoreValue(std::forward<V>(v));
        return true;
    }
    bool fail(std::string why) {
        if (problem.empty()) problem = std::move(why);
        return false;
    }

    int depth_ = 0;
    std::string key_;
};

// The bytes a save writes: compact, so that what was read (at most
// kMaxFileBytes) can nearly always be written back.
std::string encodeRecord(const Record& rec) {
    json obj = json::object();
    for (const auto& entry : rec) {
        const std::string& key = entry.first;
        if (const auto* d = std::get_if<double>(&entry.second); d && !std::isfinite(*d))
            throw std::invalid_argument("record value '" + key + "' is not a finite number");
        std::visit([&](const auto& v) { obj[key] = v; }, entry.second);
    }
    std::string text;
    try {
        text = obj.dump();
    } catch (const json::type_error&) {
        throw std::invalid_argument("record key or string value is not valid UTF-8");
    }
    text += '\n';
    if (text.size() > FileStore::kMaxFileBytes)
        throw std::invalid_argument("record is larger than " +
                                    std::to_string(FileStore::kMaxFileBytes) + " bytes");
    return text;
}

// The record in `bytes`, or the reason it is not one.
std::optional<Record> parseRecord(const std::string& bytes, std::string& problem) {
    if (bytes.size() > FileStore::kMaxFileBytes) {
        problem = "larger than " + std::to_string(FileStore::kMaxFileBytes) + " bytes";
        return std::nullopt;
    }
    RecordReader reader;
    bool ok = false;
    try {
        ok = json::sax_parse(bytes, &reader);
    } catch (const std::exception& e) {
        ok = false;
        if (reader.problem.empty()) reader.problem = e.what();
    }
    if (!ok) {
        problem = reader.problem.empty() ? "not valid JSON" : reader.problem;
        return std::nullopt;
    }
    // Whatever opens must save again: a record that would be over the limit
    // when written (numbers written out in full, say "1e9" as
    // "1000000000.0") is refused here, not at every flush.
    try {
        (void)encodeRecord(reader.rec);
    } catch (const std::invalid_argument& e) {
        problem = std::string("cannot be saved again: ") + e.what();
        return std::nullopt;
    }
    return std::move(reader.rec);
}

// Makes a rename in `dir` durable. Some file systems cannot sync a directory;
// that is no reason to fail a save that has already happened. Returns 0 or
// the error number.
int syncDir(const fs::path& dir) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    Fd guard(fd);
    if (::fsync(fd) == 0 || errno == EINVAL || errno == ENOTSUP) return 0;
    return errno;
}

// What went wrong, without the error code's words when the message ends
// with them already said another way ("... is in the way: File exists").
std::string plainly(const std::system_error& e) {
    std::string what = e.what();
    const std::string code = ": " + e.code().message();
    if (e.code() == std::errc::file_exists && what.size() > code.size() &&
        what.compare(what.size() - code.size(), code.size(), code) == 0)
        what.resize(what.size() - code.size());
    return what;
}

// Moves `from` to `to` only if `to` is free: a kept file is never replaced.
void renameNoReplace(const fs::path& from, const fs::path& to) {
    auto fail = [&](std::error_code code) {
        throw std::system_error(code, "cannot move " + from.string() + " to " + to.string());
    };
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return;
    if (errno != EINVAL && errno != ENOSYS) fail(std::error_code(errno, std::generic_category()));
#endif
    // A file system that cannot refuse a taken name itself: look first.
    std::error_code ec;
    if (fs::symlink_status(to, ec).type() != fs::file_type::not_found) fail(std::make_error_code(std::errc::file_exists));
    fs::rename(from, to, ec);
    if (ec) fail(ec);
}

}  // namespace

int FileStore::Disk::unlink(const char* path) { return ::unlink(path); }
int FileStore::Disk::createNew(const char* path) {
    return ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
}
ssize_t FileStore::Disk::write(int fd, const void* data, std::size_t n) { return ::write(fd, data, n); }
int FileStore::Disk::fsync(int fd) { return ::fsync(fd); }
int FileStore::Disk::close(int fd) { return ::close(fd); }
int FileStore::Disk::rename(const char* from, const char* to) { return ::rename(from, to); }
int FileStore::Disk::syncDir(const char* dir) { return lk::syncDir(dir); }

FileStore::FileStore(fs::path dir, std::function<void(const std::string&)> warn)
    : dir_(std::move(dir)), warn_(std::move(warn)) {
    // A folder that cannot be made now is reported by the first flush, which
    // tries again, as does every flush after it.
    std::error_code ec;
    if (!dir_.empty()) fs::create_directories(dir_, ec);
}

FileStore::~FileStore() {
    for (auto& [name, fd] : locks_)
        if (fd >= 0) ::close(fd);
}

fs::path FileStore::pathFor(const std::string& name, const char* ext) const {
    checkName(name);
    return dir_ / (name + ext);
}

void FileStore::warn(const std::string& line) const {
    if (warn_) warn_(line);
}

FileStore::Lock FileStore::lock(const std::string& name, std::string* why) {
    auto it = locks_.find(name);
    if (it != locks_.end() && it->second >= 0) return Lock::Held;
    auto fail = [&](std::string reason) {
        if (why) *why = std::move(reason);
        return Lock::Unavailable;
    };
    if (dir_.empty()) return fail("there is no data folder");
    const fs::path path = pathFor(name, ".lock");
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
    if (fd < 0) {
        const int err = errno;
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0) {
            if (S_ISLNK(st.st_mode)) return fail(path.string() + " is a symbolic link");
            if (S_ISDIR(st.st_mode)) return fail(path.string() + " is a folder");
        }
        return fail("cannot open " + path.string() + ": " + std::strerror(err));
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail(path.string() + " is not a regular file");
    }
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    if (::fcntl(fd, F_SETLK, &fl) != 0) {
        int err = errno;
        ::close(fd);
        if (err == EACCES || err == EAGAIN) return Lock::Taken;
        return fail("cannot lock " + path.string() + ": " + std::strerror(err));
    }
    locks_[name] = fd;
    return Lock::Held;
}

void FileStore::keepAside(const fs::path& file, const std::string& name) {
    // NAME.bad is the newest damaged file, NAME.bad.1 the one before, and so
    // on; the oldest beyond kKeptDamaged is dropped. The kept files move
    // along only into free names: anything else in the way (a folder, a
    // link) stops the move, and the new damaged file then stays where it is.
    auto bad = [&](int k) { return pathFor(name, k == 0 ? ".bad" : (".bad." + std::to_string(k)).c_str()); };
    auto kind = [](const fs::path& p) {
        std::error_code ec;
        return fs::symlink_status(p, ec).type();
    };
    int kept = 0;  // NAME.bad ... NAME.bad.(kept-1) are kept damaged files
    while (kept < kKeptDamaged && kind(bad(kept)) == fs::file_type::regular) ++kept;
    if (kept == kKeptDamaged) {
        std::error_code ec;
        fs::remove(bad(kept - 1), ec);
        if (ec) throw std::system_error(ec, "cannot drop the oldest kept copy " + bad(kept - 1).string());
        --kept;
    } else if (kind(bad(kept)) != fs::file_type::not_found) {
        throw std::system_error(std::make_error_code(std::errc::file_exists),
                                "no free name to keep it under: " + bad(kept).string() + " is in the way");
    }
    for (int k = kept - 1; k >= 0; --k) renameNoReplace(bad(k), bad(k + 1));
    renameNoReplace(file, bad(0));
    syncDir(dir_);
}

Record FileStore::open(const std::string& name) {
    const fs::path file = pathFor(name, ".json");
    const fs::path bad = pathFor(name, ".bad");
    if (dir_.empty()) return {};
    std::error_code ec;
    fs::create_directories(dir_, ec);
    // Two copies of the game on one folder would overwrite each other's
    // progress: the second one plays without saving. So does a copy that
    // cannot take the lock at all, since it cannot know it is alone.
    std::string why;
    const Lock taken = lock(name, &why);
    const bool shared = taken != Lock::Held;
    if (taken == Lock::Taken) {
        held_[name] = "another copy of the game is using " + file.string();
        warn(held_[name] + "; progress made in this copy will not be saved");
    } else if (taken == Lock::Unavailable && fs::is_directory(dir_, ec)) {
        // (A folder that cannot be made is reported by every save instead.)
        warn("cannot take the lock on the progress record (" + why +
             "); progress made in this copy will not be saved");
    } else if (taken == Lock::Held) {
        // A temporary file is a save that never finished; the record is
        // whole without it. (With another copy running it may be that copy's
        // save in progress.)
        fs::remove(pathFor(name, ".json.tmp"), ec);
    }

    FileRead in = readFile(file);
    if (in.kind == FileRead::Missing) return {};
    if (in.kind == FileRead::Unreadable) {
        // Not damaged, only out of reach now: the player's progress may be
        // whole in it, so it stays where it is and is never overwritten.
        held_.emplace(name, file.string() + " could not be read at start-up and is left as it is");
        warn("cannot read the progress record " + file.string() + " (" + in.reason +
             "); playing from the start, and progress will not be saved over it");
        return {};
    }
    std::string problem = in.reason;
    if (in.kind == FileRead::Read) {
        if (auto rec = parseRecord(in.bytes, problem)) return std::move(*rec);
    }
    if (shared) {
        // The copy that holds the record deals with it (while it may be
        // saving, this copy moves nothing).
        warn("progress record " + file.string() + " is damaged (" + problem + "); starting empty");
        return {};
    }
    try {
        keepAside(file, name);
    } catch (const std::system_error& e) {
        // Left in place, the next save would replace the only copy; flush()
        // tries the move again and refuses to save while it fails.
        warn("progress record " + file.string() + " is damaged (" + problem + ") and stays where it is (" +
             plainly(e) + "); starting empty, and progress will not be saved over it");
        return {};
    }
    warn("progress record " + file.string() + " is damaged (" + problem + "); kept as " + bad.string() +
         ", starting empty");
    return {};
}

void FileStore::flush(const std::string& name, const Record& rec) {
    const fs::path file = pathFor(name, ".json");
    const fs::path tmp = pathFor(name, ".json.tmp");
    const std::string text = encodeRecord(rec);

    if (dir_.empty())
        throw std::runtime_error("there is no data folder to save in");
    if (auto h = held_.find(name); h != held_.end()) throw std::runtime_error(h->second);

    std::error_code ec;
    fs::create_directories(dir_, ec);
    if (ec) throw std::system_error(ec, "cannot create the data folder " + dir_.string());
    std::string why;
    switch (lock(name, &why)) {
    case Lock::Held: break;
    case Lock::Taken: throw std::runtime_error("another copy of the game is using " + file.string());
    case Lock::Unavailable:
        throw std::runtime_error("cannot take the lock on the progress record (" + why + ")");
    }

    // Never replace a file that does not read as a record: that may be the
    // player's only copy, damaged but recoverable by hand.
    FileRead old = readFile(file);
    if (old.kind == FileRead::Unreadable)
        throw std::system_error(std::make_error_code(std::errc::io_error),
                                "cannot read " + file.string() + " (" + old.reason + ") to check it before saving");
    if (old.kind != FileRead::Missing) {
        std::string problem = old.reason;
        if (old.kind == FileRead::Damaged || !parseRecord(old.bytes, problem)) {
            try {
                keepAside(file, name);
            } catch (const std::system_error& e) {
                throw std::system_error(e.code(), "the damaged record " + file.string() +
                                                      " stays where it is and is not saved over (" + plainly(e) + ")");
            }
            warn("progress record " + file.string() + " is damaged (" + problem + "); kept as " +
                 pathFor(name, ".bad").string());
        }
    }

    // The temporary file is always a new one: whatever is at its name (a
    // save that never finished, a link planted there) is unlinked, never
    // written through.
    static Disk real;
    Disk& d = disk ? *disk : real;
    if (d.unlink(tmp.c_str()) != 0 && errno != ENOENT) throw sysError("removing " + tmp.string());
    int fd = d.createNew(tmp.c_str());
    if (fd < 0) throw sysError("creating " + tmp.string());
    // The order that makes a power cut leave the old record or the new one:
    // the new file's bytes on the disk, then its name in place of the old,
    // then the folder's new entry on the disk before the save counts as done.
    try {
        for (std::size_t done = 0; done < text.size();) {
            ssize_t n = d.write(fd, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) throw sysError("writing the record");
            done += static_cast<std::size_t>(n);
        }
        if (d.fsync(fd) != 0) throw sysError("syncing " + tmp.string());
        const int closing = fd;
        fd = -1;
        if (d.close(closing) != 0) throw sysError("closing " + tmp.string());
        if (beforeRename) beforeRename();
        if (d.rename(tmp.c_str(), file.c_str()) != 0) throw sysError("renaming " + tmp.string());
    } catch (...) {
        if (fd >= 0) d.close(fd);
        d.unlink(tmp.c_str());
        throw;
    }
    if (int err = d.syncDir(dir_.c_str()))
        warn("could not sync the data folder " + dir_.string() + ": " + std::strerror(err));
}

std::optional<Record> FileStore::peek(const std::string& name) const {
    const fs::path file = pathFor(name, ".json");
    if (dir_.empty()) return std::nullopt;
    FileRead in = readFile(file);
    if (in.kind != FileRead::Read) return std::nullopt;
    std::string problem;
    return parseRecord(in.bytes, problem);
}

namespace {

// Is `name` one of a record's own files (NAME.json, NAME.bad, NAME.bad.N)?
// Only those ever move: an earlier folder may hold other things, the game's
// own assets among them.
bool isRecordFile(const std::string& name) {
    auto valid = [](const std::string& n) {
        try {
            checkName(n);
            return true;
        } catch (const std::invalid_argument&) {
            return false;
        }
    };
    auto dot = name.find('.');
    if (dot == std::string::npos || !valid(name.substr(0, dot))) return false;
    const std::string ext = name.substr(dot);
    if (ext == ".json" || ext == ".bad") return true;
    if (ext.rfind(".bad.", 0) != 0 || ext.size() == 5) return false;
    return ext.find_first_not_of("0123456789", 5) == std::string::npos;
}

// Moves the records an earlier build kept in `old` into `dir`, each by a
// rename that never replaces a file `dir` already has (that one is the newer:
// the old one stays where it is, and it is said). A record whose lock an
// earlier copy still holds stays until a start when it does not.
void moveRecordsFrom(const fs::path& old, const fs::path& dir, const std::function<void(const std::string&)>& say) {
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(old, ec)) || fs::equivalent(old, dir, ec)) return;
    std::vector<fs::path> files;
    for (fs::directory_iterator it(old, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code e2;
        if (it->symlink_status(e2).type() == fs::file_type::regular && isRecordFile(it->path().filename().string()))
            files.push_back(it->path());
    }
    if (files.empty()) return;
    fs::create_directories(dir, ec);
    if (ec) {
        say("cannot make the data folder " + dir.string() + " (" + ec.message() + "); the progress record stays in " +
            old.string());
        return;
    }
    std::map<std::string, int> locks;  // record name -> the earlier folder's lock, held while its files move
    std::vector<std::string> busy;
    bool moved = false;
    for (const fs::path& from : files) {
        const std::string file = from.filename().string();
        const std::string name = file.substr(0, file.find('.'));
        if (std::find(busy.begin(), busy.end(), name) != busy.end()) continue;
        if (!locks.count(name)) {
            const fs::path lockPath = old / (name + ".lock");
            int fd = ::open(lockPath.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
            struct flock fl {};
            fl.l_type = F_WRLCK;
            fl.l_whence = SEEK_SET;
            if (fd >= 0 && ::fcntl(fd, F_SETLK, &fl) != 0 && (errno == EACCES || errno == EAGAIN)) {
                ::close(fd);
                say("another copy of the game is using " + (old / (name + ".json")).string() +
                    "; it moves to " + dir.string() + " at a start when that copy is not running");
                busy.push_back(name);
                continue;
            }
            locks[name] = fd;
        }
        const fs::path to = dir / file;
        try {
            renameNoReplace(from, to);
            moved = true;
        } catch (const std::system_error& e) {
            if (e.code() == std::errc::file_exists)
                say(from.string() + " stays where it is: " + to.string() + " already exists");
            else
                say(from.string() + " stays where it is (" + e.what() + ")");
        }
    }
    if (moved) {
        syncDir(dir);
        syncDir(old);
    }
    // The earlier lock files go with their records.
    for (auto& [name, fd] : locks) {
        if (fd < 0) continue;
        if (fs::exists(fs::symlink_status(old / (name + ".json"), ec))) {
            ::close(fd);
            continue;
        }
        fs::remove(old / (name + ".lock"), ec);
        ::close(fd);
    }
    fs::remove(old, ec);  // only if nothing else is left in it
}

}  // namespace

fs::path xdgBaseDir(const char* var, const char* belowHome, const std::function<void(const std::string&)>& say) {
    // Room for the game's folder and its file names below the base.
    const std::size_t longest = PATH_MAX - 64;
    auto usable = [&](const char* name, const char* value) {
        if (!value || !*value) return false;
        if (*value != '/') {
            if (say) say(std::string(name) + " (" + value + ") is not an absolute path; it is ignored");
            return false;
        }
        if (std::strlen(value) > longest) {
            if (say)
                say(std::string(name) + " is too long (" + std::to_string(std::strlen(value)) +
                    " characters); it is ignored");
            return false;
        }
        return true;
    };
    if (const char* x = std::getenv(var); usable(var, x)) return fs::path(x);
    if (const char* h = std::getenv("HOME"); usable("HOME", h)) return fs::path(h) / belowHome;
    return {};
}

fs::path defaultDataDir(const std::function<void(const std::string&)>& sayIn) {
    auto say = [&](const std::string& line) {
        if (sayIn) sayIn(line);
    };
#if defined(__linux__) && !defined(__ANDROID__)
    const fs::path base = xdgBaseDir("XDG_DATA_HOME", ".local/share", say);
    if (base.empty()) {
        // Nowhere sensible: the store then says progress is not saved, rather
        // than leave records in whatever folder the game was started from.
        say("no folder for the progress record (neither XDG_DATA_HOME nor HOME is an absolute path); "
            "progress will not be saved");
        return {};
    }
    const fs::path dir = base / kDataFolderName;
    // Earlier builds kept the records in latchkey/ (where an install into
    // ~/.local puts the game's assets), and before that in latchkey/latchkey/.
    moveRecordsFrom(base / "latchkey", dir, say);
    moveRecordsFrom(base / "latchkey" / "latchkey", dir, say);
    return dir;
#else
    // An empty organisation: the application's own folder (on Android, its
    // internal storage).
    if (char* pref = SDL_GetPrefPath("", "latchkey")) {
        fs::path dir(pref);
        SDL_free(pref);
        return dir;
    }
    say("no folder for the progress record; progress will not be saved");
    return {};
#endif
}

}  // namespace lk
