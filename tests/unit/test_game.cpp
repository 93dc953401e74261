// The game as a whole: the progress record at start-up, the stage table and
// the artwork every room and exit needs.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <cmath>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>
#include <regex>
#include <sstream>
#include <sys/stat.h>

#include "app/game.hpp"
#include "platform/common/asset_loader.hpp"
#include "platform/common/file_store.hpp"
#include "platform/common/temp_dir.hpp"
#include "harness/headless_game.hpp"
#include "stages/level.hpp"
#include "stages/stage_table.hpp"

namespace fs = std::filesystem;

namespace {

// The game headless on a data directory, past start-up.
struct Running : lk::HeadlessGame {
    // The store opens on `dir` as the base is constructed, so a test that wants a record there
    // must write it first.
    explicit Running(const fs::path& dir) : HeadlessGame(lk::GameSettings{}, std::make_unique<lk::FileStore>(dir)) {
        // One update takes the game past its start-up; the tests below look at the record and the
        // unlocked count as they stand after it.
        engine().advanceUpdate();
    }
};

// The stream is a temporary, closed at the end of the statement, so the whole text is on disk
// before a game is started on the folder.
void writeRecord(const fs::path& dir, const std::string& json) {
    std::ofstream(dir / "myData.json") << json;
}

TEST(Record, StoredCountsOutsideThePlayableRangeAreTakenAtTheNearestBound) {
    struct Case {
        const char* json;
        int unlocked;
    };
    // Whole numbers are clamped to 2 .. 72, so -7 gives 2 and 500 gives 72. A fraction, a string,
    // a number as large as 9e30 or a missing entry counts as no value and gives 2: 9e30 does not
    // go to the upper bound.
    const Case cases[] = {
        {R"({"levelsUnlocked": 30})", 30},       {R"({"levelsUnlocked": 0})", 2},
        {R"({"levelsUnlocked": -7})", 2},        {R"({"levelsUnlocked": 500})", 72},
        {R"({"levelsUnlocked": 12.5})", 2},      {R"({"levelsUnlocked": "40"})", 2},
        {R"({"levelsUnlocked": 9e30})", 2},      {R"({"rateBox": 1})", 2},
    };
    for (auto& c : cases) {
        lk::TempDir d("lk-game-");
        writeRecord(d.path(), c.json);
        Running r(d.path());
        EXPECT_EQ(r.game().unlocked(), c.unlocked) << c.json;
        r.game().gotoScreen("selectScreen");
        lk::Engine& e = r.game().engine();
        // The unlocked count is one past the last level that can be pressed: 2 opens lv1 alone, 30
        // opens lv1 to lv29, 72 opens all 71. Going on to 80 checks that the entries past the last
        // level stay shut even at the upper bound.
        for (int n = 1; n <= 80; ++n)
            EXPECT_EQ(lk::Engine::reachable(e.obj("levels.lv" + std::to_string(n))), n < c.unlocked)
                << c.json << " lv" << n;
    }
}

TEST(Record, StartUpFlushesWhatItOpenedBeforeFillingTheDefaults) {
    lk::TempDir d("lk-game-");
    writeRecord(d.path(), R"({"levelsUnlocked": 9, "extra": "kept"})");
    Running r(d.path());
    // Reads what the store holds now, apart from the values the running game works with.
    auto rec = r.store().peek("myData");
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->size(), 2u);  // no defaults yet on storage
    EXPECT_EQ(std::get<std::int64_t>(rec->at("levelsUnlocked")), 9);
    EXPECT_EQ(r.game().stored("rateBox"), std::nullopt);
}

TEST(Record, ADamagedRecordStartsFreshAndIsKeptAside) {
    lk::TempDir d("lk-game-");
    // The closing brace is left off, so the text does not parse as JSON.
    writeRecord(d.path(), "{\"levelsUnlocked\": 3");
    Running r(d.path());
    EXPECT_EQ(r.game().unlocked(), 2);
    EXPECT_TRUE(fs::exists(d.path() / "myData.bad"));
}

TEST(StageTable, EveryLevelCodePlaysOnceAndLeadsToTheNext) {
    std::vector<int> codes;
    for (auto& s : lk::stageTable()) {
        codes.push_back(s.code);
        EXPECT_EQ(s.screen, s.code + 3);
        // Screens follow the code but labels follow the stage number, and the two differ: stage 6
        // has code 7.
        EXPECT_EQ(s.label, "lefkalv" + std::to_string(s.stage));
    }
    std::sort(codes.begin(), codes.end());
    // Once sorted, the code at index i must be i + 1, so a gap or a duplicate shows at once:
    // without a 5, index 4 would hold 6.
    for (int i = 0; i < 71; ++i) EXPECT_EQ(codes[i], i + 1);
    EXPECT_EQ(lk::stageByNumber(6).code, 7);
    EXPECT_EQ(lk::stageByNumber(46).code, 39);
    EXPECT_EQ(lk::stageByNumber(71).next, "l6pp");
    EXPECT_EQ(lk::stageByNumber(60).switchState, 72);
    EXPECT_EQ(lk::stageByNumber(1).exitAnim, "animatsioonCH1");
    int skips = 0;
    for (auto& s : lk::stageTable()) skips += s.skip;
    EXPECT_EQ(skips, 9);
}

TEST(StageTable, EveryLevelCodeHasItsRoom) {
    for (int code = 1; code <= 71; ++code) EXPECT_TRUE(lk::levelBuilt(code)) << "CH" << code;
}

// Every room and exit animation holds what the shared life of a stage needs.
TEST(Artwork, RoomsAndExitsHaveWhatTheLifecycleNeeds) {
    // The game's own assets, not the fixture ones.
    lk::ArtLibrary art(lk::assetFolder(LK_ASSET_DIR));
    for (auto& s : lk::stageTable()) {
        std::string n = std::to_string(s.code);
        // Room files are named by code, not by stage number: stage 6 is looked up as CH7.
        const lk::ArtFile& room = art.file("rooms/CH" + n + ".svg");
        // Stage 20's room and door are part of the wall that slides inside kogu.
        const std::string in = s.code == 14 ? "kogu.levelCH14_mc." : "";
        EXPECT_NO_THROW(room.require(in + "levelCH" + n, 2));
        EXPECT_NO_THROW(room.require(in + "uksCH" + n));
        if (s.skip) {
            EXPECT_NO_THROW(room.require("skipLevelCH" + n));
        }
        if (s.showsLabel) {
            // `find` is used here because its result can be tested for null; the ASSERT must come
            // before the label is dereferenced.
            const lk::ObjDef* label = room.find("levelike");
            ASSERT_NE(label, nullptr) << room.name();
            EXPECT_TRUE(label->text.has_value()) << room.name();
        }
        const lk::ArtFile& exit = art.file("exits/" + s.exitAnim + ".svg");
        // The animation needs at least one state beyond the one where the switch happens: stage 60
        // switches at 72, so its animation needs 73.
        const lk::ObjDef& anim = exit.require(s.exitAnim, s.switchState + 1);
        // At 30 updates a second, 120 states last 4 seconds.
        EXPECT_LE(anim.stateCount, 120) << s.exitAnim << " lasts over 4 seconds";
    }
    for (const char* f : {"screens/menuScreen.svg", "screens/selectScreen.svg", "screens/l6pp.svg", "shared/options.svg"})
        EXPECT_NO_THROW(art.file(f)) << f;
}

// How much a `transform` attribute scales what it holds (the square root of
// its determinant, so a rotation keeps the size and a squeeze averages it).
double transformScale(const std::string& t) {
    double a = 1, b = 0, c = 0, d = 1;  // the linear part, composed left to right
    // Matches one call at a time, a name and its bracketed arguments. An empty attribute has no
    // match and leaves the scale at 1.
    static const std::regex call(R"((\w+)\s*\(([^)]*)\))");
    for (std::sregex_iterator it(t.begin(), t.end(), call), end; it != end; ++it) {
        std::string name = (*it)[1], args = (*it)[2];
        // Arguments may be parted by commas or spaces; with spaces alone the stream reads both
        // forms.
        std::replace(args.begin(), args.end(), ',', ' ');
        std::istringstream in(args);
        std::vector<double> v;
        for (double x; in >> x;) v.push_back(x);
        // A call not handled below, such as `translate`, stays the identity, so "translate(5 5)
        // scale(0.5)" scales by 0.5.
        double na = 1, nb = 0, nc = 0, nd = 1;
        if (name == "scale" && !v.empty()) na = v[0], nd = v.size() > 1 ? v[1] : v[0];
        else if (name == "matrix" && v.size() == 6) na = v[0], nb = v[1], nc = v[2], nd = v[3];
        else if (name == "rotate" && !v.empty()) {
            double r = v[0] * 3.14159265358979323846 / 180;
            na = std::cos(r), nb = std::sin(r), nc = -std::sin(r), nd = std::cos(r);
        }
        // All four products need the old values, so they are worked out before any is assigned.
        double ra = a * na + c * nb, rb = b * na + d * nb, rc = a * nc + c * nd, rd = b * nc + d * nd;
        a = ra, b = rb, c = rc, d = rd;
    }
    // The absolute value keeps a mirrored drawing from giving the root of a negative number:
    // scale(-1 1) has determinant -1 and scale 1.
    return std::sqrt(std::abs(a * d - b * c));
}

double fontSizeOf(const pugi::xml_node& n, double inherited) {
    static const std::regex inStyle(R"(font-size\s*:\s*([0-9.]+))");
    std::smatch m;
    std::string style = n.attribute("style").as_string();
    // The match points into `style`, which therefore has to be a named string that outlives it. A
    // size in the style wins over the attribute, and the attribute over the inherited size.
    if (std::regex_search(style, m, inStyle)) return std::stod(m[1]);
    if (auto a = n.attribute("font-size")) return a.as_double();
    return inherited;
}

// Every text an SVG draws whose height on the 800 x 480 stage (its font size
// through every scale above it) is under `least`, as "object: text (size)".
std::vector<std::string> smallTexts(const pugi::xml_document& doc, double least) {
    std::vector<std::string> found;
    // A `std::function`, so that the lambda can call itself. Scale and size are passed by value:
    // what one element changes reaches its children but not its siblings.
    std::function<void(const pugi::xml_node&, double, double, const std::string&)> walk =
        [&](const pugi::xml_node& n, double scale, double size, const std::string& owner) {
            const std::string tag = n.name();
            // What these hold is not drawn where it stands, so the whole subtree is left out.
            if (tag == "defs" || tag == "mask" || tag == "clipPath" || tag == "symbol") return;
            scale *= transformScale(n.attribute("transform").as_string());
            size = fontSizeOf(n, size);
            const std::string id = n.attribute("id").as_string();
            // A text without an id is reported under its nearest ancestor that has one.
            const std::string at = id.empty() ? owner : id;
            if (tag == "text") {
                const std::string text = n.text().get()[0] ? n.text().get() : n.child_value("tspan");
                // The small tolerance keeps rounding in the sines and cosines from reporting a
                // rotated text of exactly 14.
                if (size * scale < least - 1e-6)
                    found.push_back(at + ": \"" + text + "\" (" + std::to_string(size * scale) + ")");
            }
            for (const pugi::xml_node& c : n.children()) walk(c, scale, size, at);
        };
    // 16 is the size taken for a text when neither it nor an ancestor states one.
    walk(doc.document_element(), 1, 16, "");
    return found;
}

// Every text of the game reads on a phone: at least 14 units high on the
// stage, which is 14 pixels on an 800 x 480 screen. The art kit's labels and
// the banner (drawn at the screen's density, not on the stage) are not the
// game's screens.
TEST(Artwork, EveryTextIsAtLeastFourteenPixelsHighAt800x480) {
    pugi::xml_document sample;
    ASSERT_TRUE(sample.load_string(
        R"svg(<svg><g id="a" transform="translate(5 5) scale(0.5)"><text font-size="20">small</text></g>)svg"
        R"svg(<g id="b" font-size="14" transform="rotate(30)"><text>fine</text></g>)svg"
        R"svg(<defs><text font-size="3">unused</text></defs></svg>)svg"));
    // The measuring is tried on a known sample first: 20 x 0.5 is 10 and is found, 14 under a
    // rotation stays 14 and passes, and the 3 inside `defs` is skipped.
    EXPECT_EQ(smallTexts(sample, 14), std::vector<std::string>{"a: \"small\" (10.000000)"});

    const fs::path assets = LK_ASSET_DIR;
    size_t files = 0;
    for (const char* dir : {"rooms", "screens", "shared", "exits"})
        for (const auto& entry : fs::directory_iterator(assets / dir)) {
            if (entry.path().extension() != ".svg") continue;
            pugi::xml_document doc;
            ASSERT_TRUE(doc.load_file(entry.path().c_str())) << entry.path();
            ++files;
            // Does not stop the test, so one run lists every small text in every file.
            for (const std::string& t : smallTexts(doc, 14)) ADD_FAILURE() << entry.path().filename() << " " << t;
        }
    // Without a count, folders with no SVG in them would pass unnoticed.
    EXPECT_GT(files, 71u + 71u + 4u);
}

// A broken asset is found at start-up, before the first frame, naming it:
// not when a player first opens that door or reaches that room.
TEST(Artwork, ABrokenAssetStopsStartUpNamingIt) {
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> breakIt;
        const char* says;
    };
    const std::vector<Case> cases = {
        {"an effect the game plays is not defined",
         [](const fs::path& a) {
             // The file is parsed to its end before the same path is opened for writing, which
             // empties it. The last argument lets the parser accept comments in the JSON.
             std::ifstream in(a / "sounds/effects.json");
             nlohmann::json j = nlohmann::json::parse(in, nullptr, true, true);
             j["effects"].erase("uksAvaneb");
             std::ofstream(a / "sounds/effects.json") << j.dump();
         },
         "assets/sounds/effects.json: no effect 'uksAvaneb', which the game plays"},
        {"a room is a folder",
         [](const fs::path& a) {
             fs::remove(a / "rooms/CH40.svg");
             fs::create_directories(a / "rooms/CH40.svg");
         },
         "assets/rooms/CH40.svg: is a folder, not a file"},
        {"an exit animation is a FIFO",
         [](const fs::path& a) {
             // Opening a pipe that has no writer would normally block, so the kind of file has to
             // be found out without waiting on it.
             fs::remove(a / "exits/animatisoonCH9.svg");
             ASSERT_EQ(::mkfifo((a / "exits/animatisoonCH9.svg").c_str(), 0644), 0);
         },
         "assets/exits/animatisoonCH9.svg: is a pipe (FIFO), not a file"},
        {"a room is missing", [](const fs::path& a) { fs::remove(a / "rooms/CH70.svg"); },
         "assets/rooms/CH70.svg: file is missing"},
        {"the end screen is empty", [](const fs::path& a) { std::ofstream(a / "screens/l6pp.svg", std::ios::trunc); },
         "assets/screens/l6pp.svg: file is empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        lk::TempDir d("lk-game-");
        const fs::path assets = d.path() / "assets";
        // Each case breaks its own fresh copy, so the faults do not mix and the real assets stay
        // as they are.
        fs::copy(LK_ASSET_DIR, assets, fs::copy_options::recursive);
        c.breakIt(assets);
        lk::GameSettings s;
        s.assets = lk::assetFolder(assets.string());
        try {
            // The constructor itself must throw: no update is run here, so an error that came only
            // with the first one would count as "started".
            lk::HeadlessGame g(s, std::make_unique<lk::FileStore>(d.path() / "data"));
            ADD_FAILURE() << "started";
        } catch (const lk::ArtError& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }
}

}  // namespace
