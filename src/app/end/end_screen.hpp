// The last small room after stage 71: three items, three hidden doors that
// lead to the developer's other games, a rate button and the way home.
#pragma once

namespace lk {

class Game;

class EndScreen {
public:
    explicit EndScreen(Game& g) : g_(g) {}
    void entry();

private:
    void pressItem(int k);
    void pressDoor(int d);
    void leave();
    Game& g_;
};

}  // namespace lk
