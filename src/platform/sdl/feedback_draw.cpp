// The marks that answer touches (engine/feedback.hpp), drawn from their
// artwork over the screens, in the order they appeared.
#include "platform/sdl/render.hpp"

namespace lk {

void Renderer::drawFeedback(const Engine& e) {
    const Feedback& f = e.feedback();
    for (const Mark& m : f.marks())
        if (const Obj* o = f.pose(m, e.now())) drawObj(*o, Affine{}, 1, std::nullopt);
}

}  // namespace lk
