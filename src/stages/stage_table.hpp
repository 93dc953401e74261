// The play order: which level code plays as stage K, on which screen, what
// follows it, and what the stage has beyond the standard life. The table is
// src/stages/stages.json, made into C++ by the build.
#pragma once

#include <string>
#include <vector>

namespace lk {

struct StageInfo {
    int stage = 0;         // 1..71, the play order
    int code = 0;          // level code number: CH<code>
    int screen = 0;        // stageScreen(code)
    std::string label;     // the screen's name
    std::string next;      // the next stage's label, or the end screen's after the last stage
    std::string exitAnim;  // asset name of the exit animation
    int switchState = 70;  // exit animation state at which the next screen shows
    bool skip = false;     // tilt stage with a skip button
    bool advertOnEntry = false;
    bool advertOnExit = false;
    bool showsLabel = false;  // "stage K" on the room's label
};

constexpr int kStageCount = 71;

// The screens by number: the start-up, the menu, the stage select, one room
// a level code (level CHn on screen n + 3) and the end.
constexpr int kStartScreen = 1, kMenuScreen = 2, kSelectScreen = 3;
constexpr int kFirstRoomScreen = kSelectScreen + 1;
constexpr int kLastRoomScreen = kFirstRoomScreen + kStageCount - 1;
constexpr int kEndScreen = kLastRoomScreen + 1;
constexpr int stageScreen(int code) { return kFirstRoomScreen - 1 + code; }
constexpr bool isRoomScreen(int screen) { return screen >= kFirstRoomScreen && screen <= kLastRoomScreen; }
inline const char* const kEndLabel = "l6pp";

// The stage select pages have this many buttons; those past the last stage
// stand for stages not made yet.
constexpr int kStageButtons = 80;

const std::vector<StageInfo>& stageTable();
const StageInfo& stageByNumber(int stage);  // 1..71
const StageInfo& stageByCode(int code);     // 1..71
std::string codeName(int code);              // "CH12"

}  // namespace lk
