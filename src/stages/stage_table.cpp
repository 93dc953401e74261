/*
 * Turns the generated rows into one checked list of stages, built on first use and kept until the
 * program ends. A stage number indexes the list directly, while a level code goes through a second
 * table of pointers into it, so both lookups hand out the same objects. Nothing changes the list
 * once it is built, which keeps those pointers valid.
 */
#include "stages/stage_table.hpp"

#include <iterator>
#include <stdexcept>

namespace lk {

namespace {

// One stage as stages.json gives it.
struct Row {
    int code;
    const char* label;
    const char* exitAnim;
    int switchState;
    bool tilt, advertOnEntry, advertOnExit, showsLabel;
};

constexpr Row kRows[] = {
#include "stages/stage_rows.inc"
};
static_assert(std::size(kRows) == kStageCount, "stages.json lists every stage once");

std::vector<StageInfo> build() {
    std::vector<StageInfo> t;
    std::vector<bool> seen(kStageCount + 1);
    for (int k = 1; k <= kStageCount; ++k) {
        const Row& r = kRows[k - 1];
        // The range is tested first, so seen is not indexed outside its bounds. With 71 rows and
        // no repeat, each code gets exactly one stage.
        if (r.code < 1 || r.code > kStageCount || seen[r.code])
            throw std::logic_error("stages.json: stage " + std::to_string(k) + " plays a code out of range or twice");
        seen[r.code] = true;
        StageInfo s;
        s.stage = k;
        s.code = r.code;
        s.screen = stageScreen(r.code);
        s.label = r.label;
        // kRows counts from 0, so kRows[k] is the row after stage k: stage 1 takes kRows[1]. Stage
        // 71 has no such row.
        s.next = k == kStageCount ? kEndLabel : kRows[k].label;
        s.exitAnim = r.exitAnim;
        s.switchState = r.switchState;
        s.skip = r.tilt;
        s.advertOnEntry = r.advertOnEntry;
        s.advertOnExit = r.advertOnExit;
        s.showsLabel = r.showsLabel;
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
