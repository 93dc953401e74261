// Rasterising artwork off the game's thread: pieces are queued with the
// scale they are wanted at, drawn on a worker thread into straight-alpha
// pixels ready for a texture, and collected by the game's thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "engine/raster.hpp"
#include "platform/sdl/picture_survey.hpp"

namespace lk {

class Piece;

// Premultiplied ARGB32 (`stride` bytes a row) to straight alpha, by
// table rather than a division a pixel.
void unpremultiply(const unsigned char* src, int stride, int w, int h, std::uint32_t* out, int outPitchPixels);

class RasterWorker {
public:
    using Key = std::pair<std::uint64_t, int>;  // what a piece draws, its scale step
    struct Result {
        std::vector<std::uint32_t> px;
        int w = 0, h = 0, pad = 0;
        double scale = 1;  // what it was drawn at (baked art: the nearest baked)
        bool ok = false;
        std::shared_ptr<const PictureSurvey> survey;  // how it may be drawn cheaply
        // What drawing it threw (damaged baked art): thrown again on the
        // game's thread by whoever takes the result.
        std::exception_ptr error;
    };

    explicit RasterWorker(int threads = 2);
    ~RasterWorker();
    RasterWorker(const RasterWorker&) = delete;
    RasterWorker& operator=(const RasterWorker&) = delete;

    // Queues a piece (its ink already measured on the game's thread).
    void request(Key k, Piece* p, double scale);
    // The result for `k`: waits while it is being drawn; false when it was
    // never queued or still waits its turn (then it leaves the queue and the
    // caller draws it itself).
    bool take(Key k, Result& out);
    // Any finished result.
    bool takeAny(Key& k, Result& out);
    // Hit masks, likewise: queued, then collected once made.
    void requestMask(Piece* p);
    using Mask = AlphaMask;
    bool takeAnyMask(Piece*& p, Mask& out);
    bool busy() const;
    // Forgets what is queued (finished results stay to be collected).
    void cancelQueued();

private:
    struct Job {
        Key key;
        Piece* piece;
        double scale;
        bool mask = false;
    };
    void run();

    mutable std::mutex mu_;
    std::condition_variable wake_, finished_;
    std::deque<Job> queue_;      // pictures, first
    std::deque<Job> maskQueue_;  // then hit masks
    std::set<Key> queued_;
    std::set<Key> running_;
    int busyThreads_ = 0;
    std::map<Key, Result> done_;
    std::map<Piece*, Mask> masks_;
    std::set<Piece*> maskQueued_;
    bool stop_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace lk
