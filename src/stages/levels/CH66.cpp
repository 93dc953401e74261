// Stage 67: a keypad on the safe. The four cards on the wall give its code,
// and the right code opens the door straight away; this room has no item.
#include <string>

#include "stages/level.hpp"

namespace lk {
namespace {

class LevelCH66 : public Level {
public:
    LevelCH66(StageHost& g, int code) : Level(g, code) {
        // Both hooks give fixed answers, so the door itself has no way to let the player out,
        // whatever the keypad shows.
        door.opening = [] { return false; };  // only the keypad opens it
        door.locked = [] { return true; };
    }

    void setup() override {
        o("itCH66_1").visible = false;
        o("asiCH66_1").visible = false;
        o("seifCH66");
        o("kalkulaatorCH66").visible = false;
        display();
        vastusCH66.clear();
        show();
    }

    void arm() override {
        for (int d = 0; d <= 9; ++d) {
            const std::string name = "kalkulaatorCH66.nmz" + std::to_string(d);
            onPress(name, [this, d](Obj&) {
                // The shown text matches the answer, because show() follows every change to it, so
                // a fifth digit is turned down and the answer stays at four at most.
                if (display().text->text.size() < 4) {
                    fx("beep");
                    vastusCH66 += static_cast<char>('0' + d);
                    show();
                } else {
                    rejected();
                }
            });
        }
        onPress("kalkulaatorCH66.nmzC", [this](Obj&) {
            fx("beep");
            // pop_back() on an empty string is undefined, so with nothing entered this key only
            // beeps.
            if (!vastusCH66.empty()) vastusCH66.pop_back();
            show();
        });
        // Either way of closing drops the digits entered so far, so the next opening starts blank.
        for (const char* close : {"kalkulaatorCH66.caSule", "kalkulaatorCH66.caTagasi"})
            onPress(close, [this](Obj&) {
                fx("puzzleVahetus");
                o("kalkulaatorCH66").visible = false;
                vastusCH66.clear();
                show();
            });
        onPress("seifCH66", [this](Obj&) {
            fx("puzzleVahetus");
            o("kalkulaatorCH66").visible = true;
        });
        // There is no enter key: the tick after the last right digit opens the room. The answer
        // then stays 7261, so without the offTick() at the end the sound would start again on each
        // tick.
        onTick("vastusCheckCH66", [this] {
            if (vastusCH66 != "7261") return;
            fx("uksAvaneb");
            room().showState(2);
            o("seifCH66").pressable = false;
            o("kalkulaatorCH66").visible = false;
            offTick("vastusCheckCH66");
        });
    }

private:
    // Throws when the art has no text field, so setup() stops at once and callers can use d.text
    // unchecked.
    Obj& display() {
        Obj& d = o("kalkulaatorCH66.cArvCH66");
        if (!d.text) throw ArtError("assets/rooms/CH66.svg", d.path(), "needs a text field");
        return d;
    }
    void show() { display().text->text = vastusCH66; }

    std::string vastusCH66;
};

}  // namespace

LATCHKEY_LEVEL(LevelCH66)

}  // namespace lk
