// The marks that answer touches (engine/feedback.hpp), drawn from their
// artwork over the screens, in the order they appeared.
#include "platform/sdl/render.hpp"

namespace lk {

void Renderer::drawFeedback(const Engine& e) {
    // Each mark is drawn as a quad of its own, so the damage of the frame
    // covers where it is and where it was.
    const Feedback& f = e.feedback();
    std::uint64_t n = 0;
    for (const Mark& m : f.marks()) {
        drawSalt_ = ++n;
        if (const Obj* o = f.pose(m, e.now())) drawObj(*o, Affine{}, 1, std::nullopt);
    }
    drawSalt_ = 0;
}

}  // namespace lk
