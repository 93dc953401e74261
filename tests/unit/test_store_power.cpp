// A power cut in the middle of a save. A kill leaves the kernel's page cache
// to finish writing; a power cut loses everything that was not synced. The
// store saves through a shim that keeps, beside the real files, what the
// disk itself would hold: a file's bytes as of its last fsync, the folder's
// names as of its last sync. The power is cut before each call of a save in
// turn; the folder is then rebuilt from what the disk held, and the record
// must open as the old one or the new one, never damaged or gone. After a
// save returns, the disk must hold the new one.
#include "platform/common/file_store.hpp"
#include "platform/common/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using lk::FileStore;
using lk::Record;

namespace {

struct PowerCut {};

// The disk under one folder: real calls, and beside them what a power cut
// would leave. Every call counts as a step; the step `cutAt` never happens.
class PowerCutDisk : public FileStore::Disk {
public:
    PowerCutDisk(fs::path dir, int cutAt) : dir_(std::move(dir)), cutAt_(cutAt) {
        // What is there before the save is on the disk.
        for (const auto& entry : fs::directory_iterator(dir_)) {
            const ino_t ino = inode(entry.path());
            std::ifstream in(entry.path(), std::ios::binary);
            std::ostringstream bytes;
            bytes << in.rdbuf();
            durable_[ino] = bytes.str();
            names_[entry.path().filename().string()] = ino;
        }
    }
    ~PowerCutDisk() override {
        for (const auto& [fd, ino] : open_) ::close(fd);  // what the cut left open
    }
    int steps() const { return step_; }

    int unlink(const char* path) override { return step() ? ::unlink(path) : -1; }
    int createNew(const char* path) override {
        if (!step()) return -1;
        int fd = FileStore::Disk::createNew(path);
        if (fd >= 0) open_[fd] = inode(path);
        return fd;
    }
    ssize_t write(int fd, const void* data, std::size_t n) override {
        if (!step()) return -1;
        ssize_t done = ::write(fd, data, n);
        if (done > 0) cached_[open_.at(fd)].append(static_cast<const char*>(data), static_cast<std::size_t>(done));
        return done;
    }
    int fsync(int fd) override {
        if (!step()) return -1;
        durable_[open_.at(fd)] = cached_[open_.at(fd)];
        return ::fsync(fd);
    }
    int close(int fd) override {
        if (!step()) return -1;
        open_.erase(fd);
        return ::close(fd);
    }
    int rename(const char* from, const char* to) override { return step() ? ::rename(from, to) : -1; }
    int syncDir(const char* dir) override {
        if (!step()) return EIO;
        EXPECT_EQ(fs::path(dir), dir_);
        names_.clear();
        for (const auto& entry : fs::directory_iterator(dir_)) names_[entry.path().filename().string()] = inode(entry.path());
        return FileStore::Disk::syncDir(dir);
    }

    // The folder as the disk holds it after the cut: each name it had at its
    // last sync, with the bytes its file had at its last fsync.
    void afterThePowerCut() {
        for (const auto& entry : fs::directory_iterator(dir_)) fs::remove(entry.path());
        for (const auto& [name, ino] : names_) {
            auto bytes = durable_.find(ino);
            std::ofstream(dir_ / name, std::ios::binary) << (bytes == durable_.end() ? std::string() : bytes->second);
        }
    }

private:
    static ino_t inode(const fs::path& p) {
        struct stat st {};
        EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
        return st.st_ino;
    }
    // False once the power is off: the call does nothing.
    bool step() {
        if (step_++ == cutAt_) throw PowerCut{};
        if (step_ > cutAt_ + 1) {
            errno = EIO;
            return false;
        }
        return true;
    }

    fs::path dir_;
    int cutAt_;
    int step_ = 0;
    std::map<int, ino_t> open_;
    std::map<ino_t, std::string> cached_, durable_;
    std::map<std::string, ino_t> names_;
};

TEST(StorePower, APowerCutAtAnyStepOfASaveLeavesTheOldRecordOrTheNew) {
    const Record before{{"levelsUnlocked", std::int64_t{5}}, {"rateBox", std::int64_t{0}}};
    const Record after{{"levelsUnlocked", std::int64_t{6}}, {"rateBox", std::int64_t{0}}};
    struct Case {
        const char* what;
        std::optional<Record> old;  // nullopt: the first save there is
    };
    for (const Case& c : {Case{"the first save", std::nullopt}, Case{"a later save", before}}) {
        SCOPED_TRACE(c.what);
        int steps = 0;
        for (int cut = 0;; ++cut) {
            SCOPED_TRACE("power cut before step " + std::to_string(cut));
            lk::TempDir tmp("lk-power-");
            const fs::path dir = tmp.path() / "data";
            std::vector<std::string> warnings;
            auto warn = [&warnings](const std::string& line) { warnings.push_back(line); };
            {
                FileStore setUp(dir);
                setUp.open("myData");
                if (c.old) setUp.flush("myData", *c.old);
            }
            FileStore store(dir, warn);
            EXPECT_EQ(store.open("myData"), c.old.value_or(Record{}));
            PowerCutDisk disk(dir, cut);
            store.disk = &disk;
            bool cutShort = false;
            try {
                store.flush("myData", after);
            } catch (const PowerCut&) {
                cutShort = true;
            }
            steps = disk.steps();
            store.disk = nullptr;
            disk.afterThePowerCut();

            std::optional<Record> found = FileStore(dir, warn).peek("myData");
            if (cutShort) {
                EXPECT_TRUE(found == c.old || found == after) << "the record is neither the old nor the new one";
            } else {
                EXPECT_EQ(found, after) << "a save that returned was not on the disk";
            }
            EXPECT_EQ(FileStore(dir, warn).open("myData"), found.value_or(Record{}));
            EXPECT_FALSE(fs::exists(dir / "myData.bad"));
            EXPECT_TRUE(warnings.empty()) << warnings.front();
            if (!cutShort) break;
        }
        // unlink, create, write, fsync, close, rename, sync the folder.
        EXPECT_EQ(steps, 7);
    }
}

}  // namespace
