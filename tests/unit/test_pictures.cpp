// What the player sees, checked on frames drawn as the window draws them:
// every room draws its door open when its rules open it, the stage select
// shows a room locked, open or passed one way each, and a screenshot shows
// the scene at its moment.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "harness/headless_game.hpp"
#include "platform/common/file_store.hpp"
#include "platform/common/temp_dir.hpp"
#include "platform/sdl/render.hpp"
#include "stages/level.hpp"
#include "stages/rooms.hpp"
#include "stages/stage_table.hpp"

namespace {

using Frame = std::vector<std::uint32_t>;

// The game headless, past start-up, from a progress record `record` (JSON).
struct Game {
    lk::TempDir dir{"lk-pictures-"};
    std::unique_ptr<lk::HeadlessGame> h;
    explicit Game(const std::string& record = "") {
        if (!record.empty()) std::ofstream(dir.path() / "myData.json") << record;
        h = std::make_unique<lk::HeadlessGame>(lk::GameSettings{}, std::make_unique<lk::FileStore>(dir.path()));
        e().advanceUpdate();
    }
    lk::HeadlessGame& g() { return *h; }
    lk::Engine& e() { return h->engine(); }

    Frame frame(bool marks = false) {
        Frame px;
        std::string err;
        EXPECT_TRUE(lk::renderFrame(e(), 1.0, marks, px, err)) << err;
        return px;
    }
};

// Pixels of `r` (stage units, clipped to the stage) where two frames differ
// by more than a trace in any channel, and how many pixels `r` holds.
std::pair<long, long> apart(const Frame& a, const Frame& b, lk::Rect r) {
    int x0 = std::max(0, int(r.x)), y0 = std::max(0, int(r.y));
    int x1 = std::min(int(lk::kStageW), int(r.x + r.w)), y1 = std::min(int(lk::kStageH), int(r.y + r.h));
    long differ = 0, all = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            std::uint32_t p = a[size_t(y) * lk::kStageW + x], q = b[size_t(y) * lk::kStageW + x];
            bool far = false;
            for (int s = 0; s < 24; s += 8) far |= std::abs(int(p >> s & 0xff) - int(q >> s & 0xff)) > 16;
            differ += far;
            ++all;
        }
    return {differ, all};
}

// The room in the state its door is ready to open in, then in its open
// state: where the door stands, the picture must change for most of its
// area (a door left drawn shut while the room counts it open is the fault).
class OpenDoor : public ::testing::TestWithParam<int> {};

TEST_P(OpenDoor, IsDrawnOpenWhereTheClosedDoorStood) {
    const lk::StageInfo& st = lk::stageByNumber(GetParam());
    Game g;
    g.g().gotoScreen(st.label);
    g.e().advanceUpdate();
    lk::Level* level = g.g().game().rooms().current();
    ASSERT_NE(level, nullptr);
    lk::Obj& room = level->room();
    lk::Obj& door = level->doorObj();
    // The room alone: what covers its door until the puzzle is solved (a
    // picture painted away, a picture pinched small) is set aside, and what
    // hides it until then is shown.
    const lk::Obj* top = &room;
    for (lk::Obj* o = &room; o; o = o->parent()) o->visible = true, top = o;
    for (lk::Obj* o = &door; o; o = o->parent()) o->visible = true;
    // A door on a wall that slides (stage 20) is brought into view first.
    lk::Rect at = g.e().bounds(door);
    if (!level->door.inside.empty() && (at.x < 0 || at.x + at.w > lk::kStageW)) {
        lk::Obj& wall = *door.parent();
        wall.x -= at.x + at.w / 2 - lk::kStageW / 2.0;
        at = g.e().bounds(door);
    }
    for (auto& o : g.e().screenObjects()) o->visible = o.get() == top;
    room.showState(level->door.closedReady);
    Frame closed = g.frame();
    room.showState(level->door.open);
    Frame open = g.frame();
    auto [differ, all] = apart(closed, open, at);
    ASSERT_GT(all, 0) << "the door of stage " << st.stage << " is off the stage";
    EXPECT_GT(differ * 4, all) << "stage " << st.stage << " (" << lk::codeName(st.code) << "): only " << differ
                               << " of the door's " << all << " pixels change when it opens";
}

INSTANTIATE_TEST_SUITE_P(EveryStage, OpenDoor, ::testing::Range(1, lk::kStageCount + 1),
                         [](const ::testing::TestParamInfo<int>& i) { return "stage" + std::to_string(i.param); });

// On the stage select a room is locked (not yet reached), open (the newest
// reached) or passed (reached, and the one after it too), and each of the
// three looks one way on every button; the buttons past the last room are
// no room at all and look like none of the three.
TEST(StageSelect, ShowsLockedOpenAndPassedOneWayEach) {
    using Look = std::tuple<int, bool, double>;  // state, check mark, opacity
    for (int unlocked : {2, 5, 40, 72}) {
        SCOPED_TRACE("unlocked " + std::to_string(unlocked));
        Game g(R"({"levelsUnlocked": )" + std::to_string(unlocked) + "}");
        g.g().gotoScreen("menuScreen");
        g.e().advanceUpdate();
        g.g().gotoScreen("selectScreen");
        g.e().advanceUpdate();
        ASSERT_EQ(g.g().unlocked(), unlocked);
        std::set<Look> locked, open, passed;
        auto look = [&](int n) {
            lk::Obj& b = g.e().obj("levels.lv" + std::to_string(n));
            return Look{b.state(), g.e().obj(b.path() + ".done").visible, b.alpha};
        };
        for (int n = 1; n <= lk::kStageCount; ++n) {
            lk::Obj& b = g.e().obj("levels.lv" + std::to_string(n));
            ASSERT_GE(b.stateCount(), 2) << b.path() << " has no locked look";
            (n >= unlocked ? locked : n + 1 == unlocked ? open : passed).insert(look(n));
            EXPECT_EQ(lk::Engine::reachable(b), n < unlocked) << b.path();
        }
        for (auto* s : {&locked, &open, &passed}) EXPECT_LE(s->size(), 1u);
        std::set<Look> all = locked;
        all.insert(open.begin(), open.end());
        all.insert(passed.begin(), passed.end());
        EXPECT_EQ(all.size(), size_t(!locked.empty()) + !open.empty() + !passed.empty()) << "two kinds look alike";
        for (int n = lk::kStageCount + 1; n <= 80; ++n) {
            lk::Obj& b = g.e().obj("levels.lv" + std::to_string(n));
            EXPECT_FALSE(lk::Engine::reachable(b)) << b.path();
            EXPECT_EQ(b.stateCount(), 1) << b.path() << " is drawn as a room";
        }
    }
}

// A screenshot shows the scene: the ripple of the last touch only when it is
// asked for, and the end screen's celebration at the moment it is taken.
TEST(Screenshot, ShowsTheSceneWithoutTheTouchesUnlessAskedAndMovesWithTime) {
    Game g;
    g.g().gotoScreen("l6pp");
    g.e().advanceUpdate();
    Frame before = g.frame();
    g.e().fingerDown({60, 460});  // on nothing that answers
    g.e().fingerUp({60, 460});
    EXPECT_EQ(g.frame(), before) << "the ripple shows in a plain screenshot";
    lk::Rect around{20, 420, 80, 60};
    EXPECT_GT(apart(g.frame(true), before, around).first, 0) << "asked for, the ripple is not drawn";
    for (int i = 0; i < 45; ++i) g.e().advanceUpdate();
    EXPECT_GT(apart(g.frame(), before, {0, 0, lk::kStageW, lk::kStageH}).first, 0)
        << "the end screen looks the same 1.5 s later";
}

}  // namespace
