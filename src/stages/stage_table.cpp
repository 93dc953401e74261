#include "stages/stage_table.hpp"

#include <stdexcept>

namespace lk {

namespace {

// Level codes in play order: stage 1 plays CH1, stage 6 plays CH7, ...
constexpr int kOrder[kStageCount] = {1,  2,  3,  4,  5,  7,  9,  13, 6,  17, 18, 12, 8,  24, 11, 16, 15, 19,
                                     10, 14, 20, 21, 23, 22, 28, 33, 36, 26, 34, 32, 27, 35, 25, 30, 31, 29,
                                     44, 38, 46, 40, 45, 41, 43, 42, 48, 39, 47, 37, 56, 59, 53, 51, 50, 54,
                                     55, 58, 49, 52, 57, 60, 70, 63, 71, 67, 62, 69, 66, 64, 65, 61, 68};
constexpr int kTilt[] = {9, 10, 16, 27, 31, 42, 46, 60, 69};
constexpr int kAdvertOnEntry[] = {11, 30, 45, 58};

template <size_t N> bool among(int v, const int (&a)[N]) {
    for (int x : a)
        if (x == v) return true;
    return false;
}

std::vector<StageInfo> build() {
    std::vector<StageInfo> t;
    for (int k = 1; k <= kStageCount; ++k) {
        StageInfo s;
        s.stage = k;
        s.code = kOrder[k - 1];
        s.screen = s.code + 3;
        s.label = "lefkalv" + std::to_string(k);
        s.next = k == kStageCount ? "l6pp" : "lefkalv" + std::to_string(k + 1);
        s.exitAnim = k == 1 ? "animatsioonCH1" : "animatisoonCH" + std::to_string(k);
        s.switchState = k == 60 ? 72 : 70;
        s.skip = among(s.code, kTilt);
        s.advertOnEntry = among(s.code, kAdvertOnEntry);
        s.advertOnExit = s.code == 62;
        s.showsLabel = k >= 61;
        t.push_back(s);
    }
    return t;
}

}  // namespace

const std::vector<StageInfo>& stageTable() {
    static const std::vector<StageInfo> t = build();
    return t;
}

const StageInfo& stageByNumber(int stage) {
    if (stage < 1 || stage > kStageCount) throw std::out_of_range("no stage " + std::to_string(stage));
    return stageTable()[stage - 1];
}

const StageInfo& stageByCode(int code) {
    // Level codes are 1..71 too: one table turns a code into its stage.
    static const std::vector<const StageInfo*> byCode = [] {
        std::vector<const StageInfo*> v(kStageCount + 1, nullptr);
        for (auto& s : stageTable()) v.at(size_t(s.code)) = &s;
        return v;
    }();
    if (code < 1 || code > kStageCount || !byCode[size_t(code)])
        throw std::out_of_range("no level CH" + std::to_string(code));
    return *byCode[size_t(code)];
}

std::string codeName(int code) { return "CH" + std::to_string(code); }

}  // namespace lk
