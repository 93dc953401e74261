// The play order: which level code plays as stage K, on which screen, what
// follows it, and what the stage has beyond the standard life.
#pragma once

#include <string>
#include <vector>

namespace lk {

struct StageInfo {
    int stage = 0;         // 1..71, the play order
    int code = 0;          // level code number: CH<code>
    int screen = 0;        // code + 3
    std::string label;     // lefkalv<stage>
    std::string next;      // lefkalv<stage+1>, or l6pp after the last stage
    std::string exitAnim;  // asset name of the exit animation
    int switchState = 70;  // exit animation state at which the next screen shows
    bool skip = false;     // tilt stage with a skip button
    bool advertOnEntry = false;
    bool advertOnExit = false;
    bool showsLabel = false;  // "stage K" on the room's label
};

constexpr int kStageCount = 71;

const std::vector<StageInfo>& stageTable();
const StageInfo& stageByNumber(int stage);  // 1..71
const StageInfo& stageByCode(int code);     // 1..71
std::string codeName(int code);              // "CH12"

}  // namespace lk
