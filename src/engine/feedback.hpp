// What the game draws over the screens to answer the player's touches: a
// ripple where a finger lands, a padlock that pops at a locked door, a flash
// where a room turns a move down. The marks are not scene objects: nothing
// presses, finds or checks them, and no room's state changes with them. They
// live a fixed length of game time, so they look the same in every run.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/geom.hpp"
#include "engine/scene.hpp"

namespace lk {

class ArtFile;

enum class MarkKind { Touch, Locked, Rejected };

struct Mark {
    MarkKind kind;
    Pt at;                // stage units
    std::int64_t start;   // game time the mark appeared
};

class Feedback {
public:
    Feedback();
    ~Feedback();
    // The artwork of the marks: the clips `ripple`, `padlock` and `flash`
    // of `file`, each with at least two frames (an ArtError otherwise).
    void useArt(const ArtFile& file);
    bool hasArt() const { return sprites_[0] != nullptr; }

    void add(MarkKind k, Pt at, std::int64_t now);
    // Forgets the marks whose time is over.
    void prune(std::int64_t now);
    const std::vector<Mark>& marks() const { return marks_; }
    void clear() { marks_.clear(); }

    // How long a mark of this kind shows, in game time units (1/3000 s).
    static std::int64_t length(MarkKind k);
    // The frame (1 ..) a live mark shows at `now`.
    int frame(const Mark& m, std::int64_t now) const;
    // The mark's picture posed for `now`: its clip at the mark's place and
    // frame. Null without artwork. Drawn over everything, pressed by nothing.
    const Obj* pose(const Mark& m, std::int64_t now) const;

private:
    std::vector<Mark> marks_;
    std::array<std::unique_ptr<Obj>, 3> sprites_;
};

}  // namespace lk
