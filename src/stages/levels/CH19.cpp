// Stage 18: the wagon. The GO button calls the little wagon out of its
// tunnel; it rolls into the room with the key riding on top.
#include "stages/inventory.hpp"
#include "stages/level.hpp"

namespace lk {
namespace {

constexpr double kWagonStop = 96.9;
constexpr double kKeyStop = 112.1;

class LevelCH19 : public Level {
public:
    LevelCH19(StageHost& g, int code) : Level(g, code), key_(*this, "votiCH19", "votiCH19_k", "pesaCH19_1") {
        doorNeeds(key_);
        door.locked = [] { return true; };  // locked whenever it does not open
    }

    void setup() override {
        o("begin");
        truestory_ = &o("truestory");
        key_.hideCopy();
    }

    void arm() override {
        key_.armCollect();
        onPress("begin", [this](Obj&) {
            fx("poss");
            offPress("begin");
            Obj& key = key_.scene();
            engine().tween(owner(), *truestory_, Prop::X, truestory_->x, kWagonStop, 1);
            engine().tween(owner(), key, Prop::X, key.x, kKeyStop, 1);
        });
    }

private:
    CopyItem key_;
    Obj* truestory_ = nullptr;
};

}  // namespace

LATCHKEY_LEVEL(LevelCH19)

}  // namespace lk
