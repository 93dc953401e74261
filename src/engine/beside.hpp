// Work done beside the game's thread: reading art ahead, letting go of
// memory, drawing pictures, writing the raster cache, the music, the start-up
// work done while the window opens. The desktop and the phone run it on
// threads of their own. A page in a browser, built without threads so that
// any static web host serves it, has the page's thread alone: there the same
// work runs on the game's thread when it is asked for (between frames, or
// before the first), and nothing waits on a thread that is not there.
#pragma once

#include <chrono>
#include <future>
#include <thread>
#include <type_traits>
#include <utility>

namespace lk {

#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
inline constexpr bool kBesideThreads = false;
#else
inline constexpr bool kBesideThreads = true;
#endif

// A result made beside the game: on a thread of its own, or, without
// threads, made at once (what it throws is thrown again by get(), as from a
// thread).
template <class F>
auto besideWork(F&& f) -> std::future<std::invoke_result_t<std::decay_t<F>>> {
    if constexpr (kBesideThreads) {
        return std::async(std::launch::async, std::forward<F>(f));
    } else {
        std::packaged_task<std::invoke_result_t<std::decay_t<F>>()> task(std::forward<F>(f));
        auto result = task.get_future();
        task();
        return result;
    }
}

// Whether the result is there, so that taking it does not wait.
template <class T>
bool besideReady(const std::future<T>& f) {
    return f.valid() && f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

// A piece of work that is joined before what it uses goes: on a thread of
// its own, or, without threads, done in the constructor.
class BesideTask {
public:
    template <class F>
    explicit BesideTask(F&& f) {
        if constexpr (kBesideThreads) t_ = std::thread(std::forward<F>(f));
        else f();
    }
    ~BesideTask() { join(); }
    BesideTask(const BesideTask&) = delete;
    BesideTask& operator=(const BesideTask&) = delete;
    void join() {
        if (t_.joinable()) t_.join();
    }

private:
    std::thread t_;
};

}  // namespace lk
