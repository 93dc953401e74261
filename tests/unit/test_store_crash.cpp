// A game killed in the middle of saving must find its record whole on the
// next start: a child process saves a rising counter as fast as it can and is
// killed with SIGKILL at random moments, a few hundred times over. Every
// fourth time it is killed at a moment chosen for certain: its second save
// stops with the new record written and synced but not yet in place.
#include "platform/common/file_store.hpp"
#include "platform/common/temp_dir.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using lk::FileStore;
using lk::Record;

namespace {

// One report from the child; smaller than PIPE_BUF, so a kill never leaves
// half of one in the pipe.
struct Report {
    enum Kind : std::int32_t { Opened, Saving, Saved, Damaged, Held } kind;
    std::int64_t value;
};

// Filler that changes length with the counter, so a torn or mixed-up write
// shows as a mismatch between the two values.
std::string fillerFor(std::int64_t n) { return std::string(static_cast<std::size_t>(n % 1500), 'a' + n % 26); }

std::int64_t counterOf(const Record& rec) {
    auto it = rec.find("counter");
    return it == rec.end() ? 0 : std::get<std::int64_t>(it->second);
}

void send(int fd, Report::Kind kind, std::int64_t value) {
    Report r{kind, value};
    if (::write(fd, &r, sizeof r) != static_cast<ssize_t>(sizeof r)) ::_exit(3);
}

// With `hold`, the second save reports Held just before its rename and waits
// there to be killed (or for the test to have gone).
[[noreturn]] void saveForever(const fs::path& dir, int out, bool hold) {
    const pid_t parent = ::getppid();
    FileStore store(dir, [out](const std::string&) { send(out, Report::Damaged, 0); });
    std::int64_t n = counterOf(store.open("myData"));
    send(out, Report::Opened, n);
    const std::int64_t holdAt = n + 2;
    if (hold)
        store.beforeRename = [&n, holdAt, out, parent] {
            if (n != holdAt) return;
            send(out, Report::Held, n);
            while (::getppid() == parent) ::usleep(10000);
            ::_exit(4);
        };
    for (;;) {
        ++n;
        send(out, Report::Saving, n);
        store.flush("myData", {{"counter", n}, {"filler", fillerFor(n)}, {"rateBox", std::int64_t{0}}});
        send(out, Report::Saved, n);
    }
}

TEST(StoreCrash, KilledWhileSavingLeavesTheLastOrTheNextRecord) {
    lk::TempDir tmp("lk-crash-");
    const fs::path& dir = tmp.path();

    constexpr int kKills = 300;
    std::mt19937 rng(20240611);
    std::uniform_int_distribution<int> delayUs(0, 6000);
    std::int64_t onDisk = 0;
    int caughtMidSave = 0;

    // A child still alive when a check fails is killed on the way out.
    struct Child {
        pid_t pid = -1;
        ~Child() {
            if (pid > 0) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
            }
        }
    };

    for (int kill = 0; kill < kKills; ++kill) {
        SCOPED_TRACE("kill " + std::to_string(kill));
        // Most kills land while saving, at a random moment; every fourth just
        // before the rename of a save; every fourth may land while the child
        // is still starting up and opening the record.
        const bool atStart = kill % 4 == 0, held = kill % 4 == 1;
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        std::fflush(nullptr);
        Child child{::fork()};
        ASSERT_GE(child.pid, 0);
        if (child.pid == 0) {
            ::close(fds[0]);
            saveForever(dir, fds[1], held);
        }
        ::close(fds[1]);

        std::int64_t saved = onDisk, saving = onDisk;
        Report r{};
        auto next = [&] { return ::read(fds[0], &r, sizeof r) == static_cast<ssize_t>(sizeof r); };
        auto take = [&]() -> ::testing::AssertionResult {
            if (r.kind == Report::Damaged) return ::testing::AssertionFailure() << "the child found a damaged record";
            if (r.kind == Report::Opened && r.value != onDisk)
                return ::testing::AssertionFailure() << "opened " << r.value << ", on disk " << onDisk;
            if (r.kind == Report::Saving) saving = r.value;
            if (r.kind == Report::Saved) saved = r.value;
            return ::testing::AssertionSuccess();
        };
        if (!atStart) {
            ASSERT_TRUE(next());
            ASSERT_EQ(r.kind, Report::Opened);
            ASSERT_TRUE(take());
        }
        if (held) {
            do {
                ASSERT_TRUE(next()) << "the child ended before its second save";
                ASSERT_TRUE(take());
            } while (r.kind != Report::Held);
            ASSERT_EQ(saved, onDisk + 1);
        } else {
            ::usleep(static_cast<useconds_t>(delayUs(rng)));
        }
        ::kill(child.pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child.pid, &status, 0), child.pid);
        child.pid = -1;
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "child ended by itself";
        while (next()) ASSERT_TRUE(take());
        ::close(fds[0]);
        // Killed inside a save: its temporary file is left behind.
        if (held) {
            EXPECT_TRUE(fs::exists(dir / "myData.json.tmp"));
        }

        int warnings = 0;
        FileStore store(dir, [&](const std::string&) { ++warnings; });
        Record rec = store.open("myData");
        ASSERT_EQ(warnings, 0);
        ASSERT_FALSE(fs::exists(dir / "myData.bad"));
        EXPECT_FALSE(fs::exists(dir / "myData.json.tmp"));
        std::int64_t n = counterOf(rec);
        ASSERT_TRUE(n == saved || (n == saved + 1 && saving == n && !held))
            << "found " << n << ", last saved " << saved << ", last started " << saving;
        if (n > 0) {
            ASSERT_EQ(rec.size(), 3u);
            ASSERT_EQ(std::get<std::string>(rec.at("filler")), fillerFor(n));
        }
        if (saving > saved) ++caughtMidSave;
        onDisk = n;
    }
    std::printf("%d kills, %lld saves survived, %d kills during a save\n", kKills,
                static_cast<long long>(onDisk), caughtMidSave);
    // Kills that never met a save in progress would have tested nothing.
    EXPECT_GT(onDisk, 0);
    EXPECT_GT(caughtMidSave, 0);
}

}  // namespace
