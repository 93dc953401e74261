// Stage 15: the lamp that lights while the options panel is open. In its
// light lies the key, which can be picked up only then.
#include "stages/inventory.hpp"
#include "stages/level.hpp"

namespace lk {
namespace {

// The options panel's two places: open and put away.
constexpr double kPanelOpen = 263;
constexpr double kPanelClosed = -160;

class LevelCH11 : public Level {
public:
    LevelCH11(StageHost& g, int code) : Level(g, code), key_(*this, "votiCH11", "votiCH11_k", "pesaCH11_1") {
        doorNeeds(key_);
    }

    void setup() override {
        kois_ = &o("kois");
        panel_ = &o("valikud");
        key_.scene().visible = false;
        key_.hideCopy();
        kois_->visible = false;
    }

    void arm() override {
        onTick("paneelCH11", [this] {
            // Once picked up (or used on the door) the key stays away.
            const bool collected = key_.copy().visible || room().state() == door.open;
            if (panel_->y == kPanelOpen) {
                kois_->visible = true;
                if (!collected) key_.scene().visible = true;
            } else if (panel_->y == kPanelClosed) {
                kois_->visible = false;
                if (!collected) key_.scene().visible = false;
            }
        });
        key_.armCollect();
    }

private:
    CopyItem key_;
    Obj* kois_ = nullptr;
    Obj* panel_ = nullptr;
};

}  // namespace

LATCHKEY_LEVEL(LevelCH11)

}  // namespace lk
