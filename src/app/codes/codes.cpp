/*
 * Compares a typed word with a small table and raises the count of open stages. The button and the
 * Enter key attached on menu entry both end in confirm, which ignores case, applies a matching
 * row, and otherwise clears the field and shows a refusal.
 */
#include "app/codes/codes.hpp"

#include <algorithm>
#include <cctype>

#include "app/game.hpp"
#include "app/options/options.hpp"

namespace lk {

namespace {

struct Code {
    const char* text;
    int below;  // applies while the stored count is below this
    int sets;
};
constexpr Code kCodes[] = {{"walnut", 26, 26}, {"mango", 38, 38}, {"turnip", 50, 50}};

}  // namespace

void UnlockCodes::attach() {
    Engine& e = g_.engine();
    e.on("menu", "unLocker", &e.obj("passField.unLocker"), Ev::Down, [this](Event&) { confirm(); });
    Obj& field = e.obj("passField.hotPass");
    if (!field.text) throw ArtError("assets/screens/menuScreen.svg", "passField.hotPass", "is not a text field");
    e.on("menu-field", "hotPassKey", &field, Ev::Key, [this, &e](Event& ev) {
        if (ev.key != "enter") return;
        e.setFocus(nullptr);  // closes the on-screen keyboard
        confirm();
    });
}

void UnlockCodes::confirm() {
    Engine& e = g_.engine();
    Obj& field = e.obj("passField.hotPass");
    std::string typed = field.text ? field.text->text : std::string();
    std::transform(typed.begin(), typed.end(), typed.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    int stored = g_.unlocked();
    for (const Code& c : kCodes) {
        // A code that would open nothing new is refused like a wrong one: with 38 stored, "mango"
        // fails 38 < 38 and falls through to the rejection, while "turnip" still raises the count
        // to 50.
        if (typed == c.text && stored < c.below) {
            g_.options().fx("poss");
            e.obj("passField.oigeVale", 3).showState(2);
            g_.unlockUpTo(c.sets);
            return;
        }
    }
    if (field.text) field.text->text.clear();
    g_.options().fx("negative");
    e.notify(MarkKind::Rejected, &field);
    e.obj("passField.oigeVale", 3).showState(3);
}

}  // namespace lk
