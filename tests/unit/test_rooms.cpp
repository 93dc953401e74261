// Rooms come and go with their screens: entering and leaving a room a
// thousand times leaves the game holding what it held after the first visit.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "harness/headless_game.hpp"
#include "platform/common/file_store.hpp"
#include "platform/common/temp_dir.hpp"
#include "stages/stage_table.hpp"

namespace fs = std::filesystem;

namespace {

struct Held {
    size_t handlers, timers, tweens, objects, rootObjects;
    // Defaulted, so it compares every field: a count added to the struct joins the check once
    // held() fills it, in the same order.
    bool operator==(const Held&) const = default;
};

// GoogleTest finds this beside the type and prints both sides of a failed comparison as named
// counts, not raw bytes.
std::ostream& operator<<(std::ostream& os, const Held& h) {
    return os << h.handlers << " handlers, " << h.timers << " timers, " << h.tweens << " tweens, " << h.objects
              << " objects, " << h.rootObjects << " on the display root";
}

Held held(const lk::Engine& e) {
    size_t objects = 0;
    e.forEachObject([&](lk::Obj&) { ++objects; });
    return {e.handlerCount(), e.timerCount(), e.tweenCount(), objects, e.rootObjects().size()};
}

class RepeatedVisits : public ::testing::TestWithParam<int> {};

TEST_P(RepeatedVisits, LeaveNothingBehind) {
    const lk::StageInfo& st = lk::stageByNumber(GetParam());
    lk::TempDir tmp("lk-rooms-");
    const fs::path& dir = tmp.path();
    {
        lk::HeadlessGame g(lk::GameSettings{}, std::make_unique<lk::FileStore>(dir));
        lk::Engine& e = g.engine();
        e.advanceUpdate();
        // Each visit ends on the menu after one update, so counts are compared on the same screen.
        auto visit = [&] {
            g.gotoScreen(st.label);
            e.advanceUpdate();
            e.advanceUpdate();
            g.gotoScreen("menuScreen");
            e.advanceUpdate();
        };
        // The baseline follows one whole visit, so whatever the first visit makes and keeps is not
        // taken for growth.
        visit();
        const Held first = held(e);
        // Starts at 1 because the baseline was a visit too: 999 more make 1000, and one timer left
        // per visit would show as 999 extra.
        for (int i = 1; i < 1000; ++i) visit();
        EXPECT_EQ(held(e), first) << "stage " << st.stage << " (" << lk::codeName(st.code) << ")";
    }
}

// Range leaves out its end, hence the + 1 to reach the last stage.
INSTANTIATE_TEST_SUITE_P(EveryStage, RepeatedVisits, ::testing::Range(1, lk::kStageCount + 1),
                         [](const ::testing::TestParamInfo<int>& i) { return "stage" + std::to_string(i.param); });

}  // namespace
