#include "platform/common/file_store.hpp"

#include <SDL.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <system_error>
#include <unistd.h>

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
    enum Kind { Missing, Failed, Read } kind = Missing;
    std::string bytes;   // when Read
    std::string reason;  // when Failed
};

// Reads at most one byte more than we accept, so an oversized file is
// recognised without reading all of it.
FileRead readFile(const fs::path& path) {
    FileRead out;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return out;
        out.kind = FileRead::Failed;
        out.reason = std::strerror(errno);
        return out;
    }
    Fd guard(fd);
    const std::size_t limit = FileStore::kMaxFileBytes + 1;
    std::string buf(limit, '\0');
    std::size_t got = 0;
    while (got < limit) {
        ssize_t n = ::read(fd, buf.data() + got, limit - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            out.kind = FileRead::Failed;
            out.reason = std::strerror(errno);
            return out;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    buf.resize(got);
    out.kind = FileRead::Read;
    out.bytes = std::move(buf);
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
    return std::move(reader.rec);
}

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
        text = obj.dump(1);
    } catch (const json::type_error&) {
        throw std::invalid_argument("record key or string value is not valid UTF-8");
    }
    text += '\n';
    if (text.size() > FileStore::kMaxFileBytes)
        throw std::invalid_argument("record is larger than " +
                                    std::to_string(FileStore::kMaxFileBytes) + " bytes");
    return text;
}

void writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw sysError("writing the record");
        }
        done += static_cast<std::size_t>(n);
    }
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

}  // namespace

FileStore::FileStore(fs::path dir, std::function<void(const std::string&)> warn)
    : dir_(std::move(dir)), warn_(std::move(warn)) {
    std::error_code ec;
    fs::create_directories(dir_, ec);
    if (ec) warn("cannot create the data folder " + dir_.string() + ": " + ec.message());
}

fs::path FileStore::pathFor(const std::string& name, const char* ext) const {
    checkName(name);
    return dir_ / (name + ext);
}

void FileStore::warn(const std::string& line) const {
    if (warn_) warn_(line);
}

Record FileStore::open(const std::string& name) {
    const fs::path file = pathFor(name, ".json");
    const fs::path bad = pathFor(name, ".bad");
    std::error_code ec;
    // A temporary file is a save that never finished; the record is whole
    // without it.
    fs::remove(pathFor(name, ".json.tmp"), ec);

    FileRead in = readFile(file);
    if (in.kind == FileRead::Missing) return {};
    std::string problem = in.reason;
    if (in.kind == FileRead::Read) {
        if (auto rec = parseRecord(in.bytes, problem)) return std::move(*rec);
    }
    fs::rename(file, bad, ec);
    if (ec) {
        // Left in place, the next save would replace the only copy; flush()
        // tries the move again and refuses to save while it fails.
        warn("progress record " + file.string() + " is damaged (" + problem +
             ") and could not be moved aside to " + bad.string() + ": " + ec.message() +
             "; starting empty");
    } else {
        syncDir(dir_);
        warn("progress record " + file.string() + " is damaged (" + problem + "); kept as " +
             bad.string() + ", starting empty");
    }
    return {};
}

void FileStore::flush(const std::string& name, const Record& rec) {
    const fs::path file = pathFor(name, ".json");
    const fs::path tmp = pathFor(name, ".json.tmp");
    const std::string text = encodeRecord(rec);

    std::error_code ec;
    fs::create_directories(dir_, ec);
    if (ec) throw std::system_error(ec, "creating " + dir_.string());

    // Never replace a file that does not read as a record: that may be the
    // player's only copy, damaged but recoverable by hand.
    FileRead old = readFile(file);
    if (old.kind != FileRead::Missing) {
        std::string problem = old.reason;
        if (old.kind == FileRead::Failed || !parseRecord(old.bytes, problem)) {
            const fs::path bad = pathFor(name, ".bad");
            fs::rename(file, bad, ec);
            if (ec)
                throw std::system_error(ec, "moving the damaged record " + file.string() +
                                                " aside");
            syncDir(dir_);
            warn("progress record " + file.string() + " is damaged (" + problem +
                 "); kept as " + bad.string());
        }
    }

    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) throw sysError("creating " + tmp.string());
    try {
        Fd guard(fd);
        writeAll(fd, text);
        if (::fsync(fd) != 0) throw sysError("syncing " + tmp.string());
        if (!guard.close()) throw sysError("closing " + tmp.string());
        if (beforeRename) beforeRename();
        fs::rename(tmp, file);
    } catch (...) {
        fs::remove(tmp, ec);
        throw;
    }
    if (int err = syncDir(dir_))
        warn("could not sync the data folder " + dir_.string() + ": " + std::strerror(err));
}

std::optional<Record> FileStore::peek(const std::string& name) const {
    FileRead in = readFile(pathFor(name, ".json"));
    if (in.kind != FileRead::Read) return std::nullopt;
    std::string problem;
    return parseRecord(in.bytes, problem);
}

namespace {

// Earlier builds of the game kept the records one folder deeper, in
// latchkey/latchkey/ (the game's name given as both the organisation and the
// application). Their files move up once, each by a rename; one the folder
// already has stays where it was, so nothing is ever overwritten or lost.
void moveUpFromOldFolder(const fs::path& dir) {
    std::error_code ec;
    const fs::path old = dir / "latchkey";
    if (!fs::is_directory(old, ec)) return;
    bool moved = false;
    for (fs::directory_iterator it(old, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code e2;
        if (!it->is_regular_file(e2)) continue;
        const fs::path to = dir / it->path().filename();
        if (fs::exists(to, e2)) {
            std::fprintf(stderr, "latchkey: %s stays where it is: %s already exists\n", it->path().c_str(),
                         to.c_str());
            continue;
        }
        fs::rename(it->path(), to, e2);
        if (e2) std::fprintf(stderr, "latchkey: cannot move %s to %s: %s\n", it->path().c_str(), to.c_str(),
                             e2.message().c_str());
        else moved = true;
    }
    if (moved) {
        syncDir(dir);
        syncDir(old);
    }
    if (fs::is_empty(old, ec) && !ec) fs::remove(old, ec);
}

}  // namespace

fs::path defaultDataDir() {
    // An empty organisation: the folder is $XDG_DATA_HOME/latchkey/ itself.
    if (char* pref = SDL_GetPrefPath("", "latchkey")) {
        fs::path dir(pref);
        SDL_free(pref);
        moveUpFromOldFolder(dir);
        return dir;
    }
    if (const char* home = std::getenv("HOME"); home && *home)
        return fs::path(home) / ".local" / "share" / "latchkey";
    std::error_code ec;
    fs::path here = fs::current_path(ec);
    return (ec ? fs::path(".") : here) / "latchkey-data";
}

}  // namespace lk
