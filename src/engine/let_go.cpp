/*
 * Hands objects through a mutex-guarded queue to one worker thread, which destroys them in batches
 * and is joined when the static bin goes at program exit.
 */
#include "engine/let_go.hpp"

#include "engine/beside.hpp"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace lk {

namespace {

class Bin {
public:
    static Bin& get() {
        static Bin bin;
        return bin;
    }

    void drop(std::unique_ptr<Gone> what) {
        if (!what) return;
        if constexpr (!kBesideThreads) return;  // gone here and now, on the game's thread
        std::lock_guard<std::mutex> lock(m_);
        queue_.push_back(std::move(what));
        // Started by the first drop, under the lock, so two callers can't both start it.
        if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
        cv_.notify_one();
    }

    ~Bin() {
        {
            std::lock_guard<std::mutex> lock(m_);
            stop_ = true;
            cv_.notify_one();
        }
        if (thread_.joinable()) thread_.join();
        queue_.clear();
    }

private:
    void run() {
        std::unique_lock<std::mutex> lock(m_);
        for (;;) {
            cv_.wait(lock, [&] { return stop_ || !queue_.empty(); });
            // Empty here means stop_ is set; anything still queued is destroyed first, in another
            // round.
            if (queue_.empty()) return;
            std::vector<std::unique_ptr<Gone>> now;
            now.swap(queue_);
            // Destructors run unlocked, so drop() never waits for a slow one.
            lock.unlock();
            now.clear();
            lock.lock();
        }
    }

    std::mutex m_;
    std::condition_variable cv_;
    std::vector<std::unique_ptr<Gone>> queue_;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace

void letGoLater(std::unique_ptr<Gone> what) { Bin::get().drop(std::move(what)); }

}  // namespace lk
