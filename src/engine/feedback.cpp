/*
 * Keeps timed marks and turns each into a posed clip for drawing, once useArt has loaded one clip
 * per kind; before that, pose returns null.
 */
#include "engine/feedback.hpp"

#include <algorithm>

#include "engine/art.hpp"

namespace lk {

namespace {

// Indexed by the value of MarkKind, so the order must match the enum.
constexpr const char* kNames[3] = {"ripple", "padlock", "flash"};

size_t index(MarkKind k) { return static_cast<size_t>(k); }

}  // namespace

Feedback::Feedback() = default;
Feedback::~Feedback() = default;

void Feedback::useArt(const ArtFile& file) {
    for (size_t i = 0; i < sprites_.size(); ++i) sprites_[i] = std::make_unique<Obj>(file.require(kNames[i], 2));
}

std::int64_t Feedback::length(MarkKind k) {
    switch (k) {
        case MarkKind::Touch: return 1200;    // 0.4 s
        case MarkKind::Locked: return 2100;   // 0.7 s
        case MarkKind::Rejected: return 1350; // 0.45 s
    }
    return 0;
}

void Feedback::add(MarkKind k, Pt at, std::int64_t now) {
    // A new ripple replaces the one before: a finger is in one place at a time.
    if (k == MarkKind::Touch)
        std::erase_if(marks_, [](const Mark& m) { return m.kind == MarkKind::Touch; });
    marks_.push_back({k, at, now});
}

void Feedback::prune(std::int64_t now) {
    std::erase_if(marks_, [now](const Mark& m) { return now - m.start >= length(m.kind); });
}

int Feedback::frame(const Mark& m, std::int64_t now) const {
    const Obj* s = sprites_[index(m.kind)].get();
    int frames = s ? s->stateCount() : 1;
    // The clamp keeps the result within 1 to frames: a two-frame ripple aged 600 shows 1 + 600 * 2
    // / 1200 = 2, and from 1200 on stays at 2.
    std::int64_t t = std::clamp<std::int64_t>(now - m.start, 0, length(m.kind) - 1);
    return 1 + int(t * frames / length(m.kind));
}

const Obj* Feedback::pose(const Mark& m, std::int64_t now) const {
    Obj* s = sprites_[index(m.kind)].get();
    if (!s) return nullptr;
    // Marks of one kind share this clip, so a pose holds only until the next call for that kind.
    s->x = m.at.x;
    s->y = m.at.y;
    s->showState(frame(m, now));
    return s;
}

}  // namespace lk
