// Scene objects: the live instances of artwork objects on the current screen.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/art.hpp"
#include "engine/geom.hpp"

namespace lk {

// Anything handlers can be attached to: scene objects, timers, sound
// channels, the display root, the accelerometer.
class Target {
public:
    Target();
    virtual ~Target() = default;
    std::uint64_t uid() const { return uid_; }
    virtual std::string label() const = 0;

private:
    std::uint64_t uid_;
};

class ScratchLayer;  // alpha bitmaps that a level draws into (scratch-off rooms)

struct TextField {
    std::string text;
    std::uint32_t colour = 0x3b2a20;
    double size = 16;
    const TextDef* def = nullptr;
};

class Obj : public Target {
public:
    explicit Obj(const ObjDef& def, Obj* parent = nullptr);
    ~Obj() override;

    std::string label() const override { return path(); }
    const ObjDef& def() const { return *def_; }
    const std::string& name() const { return def_->name; }
    std::string path() const;  // dotted, from the top-level object
    Obj* parent() const { return parent_; }
    const std::vector<std::unique_ptr<Obj>>& children() const { return children_; }
    Obj* child(const std::string& dotted) const;
    Obj* childAt(size_t defIndex) const;  // children in artwork order

    // Properties the game reads and sets.
    bool visible = true;
    double alpha = 1;
    double x = 0, y = 0;
    double scaleX = 1, scaleY = 1;
    bool pressable = true;          // takes presses itself
    bool childrenPressable = true;  // lets its children take presses
    // Small things a finger may miss by a little (items, slots): a press that
    // lands near it on nothing that answers goes to it.
    bool reach = false;
    std::optional<std::uint32_t> tint;
    std::optional<TextField> text;

    double rotation() const { return rotation_; }
    void setRotation(double deg);  // normalised to -180 .. 180

    int state() const { return state_; }
    int stateCount() const { return def_->stateCount; }
    void showState(int k);  // clamped to 1 .. stateCount
    void nextState() { showState(state_ + 1); }
    void prevState() { showState(state_ - 1); }
    // Plays from state k at the display rate until a stop mark (or forever).
    void play(int fromState);
    void stop() { playing_ = false; }
    bool playing() const { return playing_; }
    // One display update of the playhead.
    void advancePlayhead();

    // Transform from this object's local units to its parent's.
    Affine localTransform() const {
        return Affine::translate(x, y) * Affine::rotate(rotation_) * Affine::scale(scaleX, scaleY);
    }
    // Transform from local units to stage units.
    Affine stageTransform() const;
    // Visible itself and every ancestor visible.
    bool shown() const;

    // Bitmap layers drawn on top of this object's artwork (scratch-off).
    std::vector<std::shared_ptr<ScratchLayer>> bitmaps;
    // When set, this object is drawn only where the mask is opaque.
    std::shared_ptr<ScratchLayer> mask;

private:
    const ObjDef* def_;
    Obj* parent_;
    std::vector<std::unique_ptr<Obj>> children_;
    double rotation_ = 0;
    int state_ = 1;
    bool playing_ = false;
};

double normaliseDegrees(double deg);

// Walks what an object's layers show in its current state, in drawing order
// (or topmost first): `piece(piece, pose, alpha, layer)` for each piece, with
// the pose of a clip part (null: the piece sits as the object does) and the
// alpha that pose gives (1 for the others), and `child(obj)` for each child
// object in its place. Drawing, bounds and hit-testing all walk this way.
template <class OnPiece, class OnChild>
void forEachLayer(const Obj& o, bool topmostFirst, OnPiece&& piece, OnChild&& child) {
    const auto& layers = o.def().layers;
    const size_t n = layers.size();
    for (size_t k = 0; k < n; ++k) {
        const Layer& L = layers[topmostFirst ? n - 1 - k : k];
        switch (L.kind) {
            case Layer::Static: piece(L.piece, static_cast<const Affine*>(nullptr), 1.0, L); break;
            case Layer::States:
                if (o.state() >= 1 && o.state() <= int(L.states.size()))
                    piece(L.states[o.state() - 1], static_cast<const Affine*>(nullptr), 1.0, L);
                break;
            case Layer::Part: {
                PartPose pose = L.pose(o.state());
                Affine t = pose.transform();
                piece(L.piece, &t, pose.a, L);
                break;
            }
            case Layer::Child:
                if (Obj* c = o.childAt(L.childIndex)) child(*c);
                break;
        }
    }
}

}  // namespace lk
