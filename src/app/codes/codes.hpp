// The unlock codes typed on the menu, which open ranges of stages at once.
#pragma once

#include <string>

namespace lk {

class Game;

class UnlockCodes {
public:
    explicit UnlockCodes(Game& g) : g_(g) {}
    // Menu entry: the confirm button's press and the field's key handler.
    void attach();
    // Tests the typed text against the code table and shows the verdict.
    void confirm();

private:
    Game& g_;
};

}  // namespace lk
