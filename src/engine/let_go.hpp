// Letting go of large things (a screen's decoded pictures, parsed documents)
// away from the game's thread: giving that much memory back costs
// milliseconds, and at a screen change it stalled the frame that did it.
#pragma once

#include <memory>
#include <type_traits>
#include <utility>

namespace lk {

struct Gone {
    virtual ~Gone() = default;
};

// Destroys `what` soon on a thread of its own. Nothing waits for it; what is
// still queued when the program ends is destroyed then.
void letGoLater(std::unique_ptr<Gone> what);

template <class T>
struct GoneValue : Gone {
    explicit GoneValue(T&& v) : value(std::move(v)) {}
    T value;
};

// The same for a value moved in (a vector of pixels, a map of rasters).
template <class T>
void letGoOfValue(T&& value) {
    static_assert(!std::is_lvalue_reference_v<T>, "move the value in");
    letGoLater(std::unique_ptr<Gone>(new GoneValue<std::decay_t<T>>(std::move(value))));
}

}  // namespace lk
