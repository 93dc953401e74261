/*
 * Worker threads take jobs from two queues under one mutex, draw them with the lock released, and
 * leave the results in maps for the game's thread to collect. A picture's key moves from queued_
 * to running_ to done_ and is in at most one of them, which is how request() drops duplicates and
 * take() knows whether to withdraw, wait or hand over. Hit masks go a simpler way: a piece stays
 * in maskQueued_ from its request until its mask is collected or cancelQueued() clears the set.
 */
#include "platform/sdl/raster_worker.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "engine/art.hpp"

namespace lk {

namespace {

// straight[a][c]: the colour c of a pixel premultiplied by alpha a, straightened.
const std::array<std::array<std::uint8_t, 256>, 256>& straightTable() {
    static const auto table = [] {
        std::array<std::array<std::uint8_t, 256>, 256> t{};
        // Alpha 128 with colour 64 gives 64 * 255 / 128 = 127. A colour above its alpha, such as
        // 200 at alpha 100, would give 510 and is held at 255. Row 0 stays zero, since there is
        // nothing to divide by.
        for (unsigned a = 1; a < 256; ++a)
            for (unsigned c = 0; c < 256; ++c) t[a][c] = std::uint8_t(std::min(c * 255 / a, 255u));
        return t;
    }();
    return table;
}

}  // namespace

// `stride` counts bytes but `outPitch` counts pixels, so the two cannot be swapped even when
// source and target have the same width.
void unpremultiply(const unsigned char* src, int stride, int w, int h, std::uint32_t* out, int outPitch) {
    const auto& t = straightTable();
    for (int y = 0; y < h; ++y) {
        const std::uint32_t* row = reinterpret_cast<const std::uint32_t*>(src + size_t(y) * stride);
        std::uint32_t* o = out + size_t(y) * outPitch;
        for (int x = 0; x < w; ++x) {
            std::uint32_t v = row[x], a = v >> 24;
            // Opaque pixels are the same in both forms, and clear ones become plain 0 whatever
            // colour they carried, so only partial alpha needs the table.
            if (a == 255 || a == 0) {
                o[x] = a ? v : 0;
                continue;
            }
            const auto& ta = t[a];
            o[x] = a << 24 | std::uint32_t(ta[(v >> 16) & 255]) << 16 | std::uint32_t(ta[(v >> 8) & 255]) << 8 |
                   ta[v & 255];
        }
    }
}

RasterWorker::RasterWorker(int threads) {
    for (int i = 0; i < std::max(1, threads); ++i) threads_.emplace_back([this] { run(); });
}

RasterWorker::~RasterWorker() {
    {
        // Set under the lock, so that a thread between testing its wait condition and falling
        // asleep cannot miss the wake-up and leave join() waiting for ever.
        std::lock_guard<std::mutex> lock(mu_);
        stop_ = true;
        queue_.clear();
        maskQueue_.clear();
    }
    wake_.notify_all();
    for (auto& t : threads_) t.join();
}

void RasterWorker::request(Key k, Piece* p, double scale) {
    {
        std::lock_guard<std::mutex> lock(mu_);
        if (queued_.count(k) || done_.count(k) || running_.count(k)) return;
        queued_.insert(k);
        queue_.push_back({k, p, scale});
    }
    wake_.notify_one();
}

bool RasterWorker::take(Key k, Result& out) {
    std::unique_lock<std::mutex> lock(mu_);
    // Not started yet: the key must leave both the set and the queue, or a worker would still draw
    // the piece the caller is about to draw.
    if (queued_.count(k)) {
        queued_.erase(k);
        for (auto it = queue_.begin(); it != queue_.end(); ++it)
            if (it->key == k) {
                queue_.erase(it);
                break;
            }
        return false;
    }
    // Waiting releases mu_, which the worker needs in order to store the result. A key that is not
    // running passes straight through.
    finished_.wait(lock, [&] { return !running_.count(k); });
    auto it = done_.find(k);
    if (it == done_.end()) return false;
    out = std::move(it->second);
    done_.erase(it);
    return true;
}

namespace {
// Moves the first entry of `m` out (false when there is none).
template <class Map, class K, class V>
bool takeFirst(Map& m, K& k, V& out) {
    if (m.empty()) return false;
    auto it = m.begin();
    k = it->first;
    out = std::move(it->second);
    m.erase(it);
    return true;
}
}  // namespace

// Does not wait. Results come out in key order, not in the order they were finished.
bool RasterWorker::takeAny(Key& k, Result& out) {
    std::lock_guard<std::mutex> lock(mu_);
    return takeFirst(done_, k, out);
}

void RasterWorker::requestMask(Piece* p) {
    {
        std::lock_guard<std::mutex> lock(mu_);
        if (!maskQueued_.insert(p).second) return;
        maskQueue_.push_back({{0, 0}, p, 0, true});
    }
    wake_.notify_one();
}

bool RasterWorker::takeAnyMask(Piece*& p, Mask& out) {
    std::lock_guard<std::mutex> lock(mu_);
    if (!takeFirst(masks_, p, out)) return false;
    maskQueued_.erase(p);
    return true;
}

bool RasterWorker::busy() const {
    std::lock_guard<std::mutex> lock(mu_);
    // A worker takes a job and counts itself busy under one hold of the lock, so no job is
    // overlooked between the queue and the drawing.
    return busyThreads_ > 0 || !queue_.empty() || !maskQueue_.empty();
}

void RasterWorker::cancelQueued() {
    std::lock_guard<std::mutex> lock(mu_);
    queue_.clear();
    maskQueue_.clear();
    queued_.clear();
    maskQueued_.clear();
}

void RasterWorker::run() {
    std::unique_lock<std::mutex> lock(mu_);
    for (;;) {
        wake_.wait(lock, [&] { return stop_ || !queue_.empty() || !maskQueue_.empty(); });
        if (stop_) return;
        // A mask is taken only when no picture is waiting; the test is made again for each job, so
        // a new picture goes ahead of masks already queued.
        std::deque<Job>& from = queue_.empty() ? maskQueue_ : queue_;
        Job j = from.front();
        from.pop_front();
        ++busyThreads_;
        if (j.mask) {
            lock.unlock();
            Mask m;
            bool made = true;
            try {
                m = j.piece->maskAlone();
            } catch (...) {
                made = false;  // left to the game's thread, whose hit test reports it
            }
            lock.lock();
            if (made) masks_[j.piece] = std::move(m);
            --busyThreads_;
            continue;
        }
        queued_.erase(j.key);
        running_.insert(j.key);
        lock.unlock();
        Result r;
        Raster drawn;
        try {
            drawn = j.piece->rasterAlone(j.scale, &r.pad);
        } catch (...) {
            // An exception leaving a thread would end the program, so it travels in the result,
            // which is stored with ok false.
            r.error = std::current_exception();
        }
        if (!drawn.empty()) {
            r.w = drawn.w;
            r.h = drawn.h;
            r.scale = drawn.scale;
            r.px.resize(size_t(r.w) * r.h);
            unpremultiply(reinterpret_cast<const unsigned char*>(drawn.px.data()), r.w * 4, r.w, r.h, r.px.data(),
                          r.w);
            r.survey = surveyPicture(r.px.data(), r.w, r.h, r.pad);
            r.ok = true;
        }
        lock.lock();
        done_[j.key] = std::move(r);
        running_.erase(j.key);
        --busyThreads_;
        // Wakes all waiters, as each may be waiting for a different key.
        finished_.notify_all();
    }
}

}  // namespace lk
