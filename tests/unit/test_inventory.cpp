// The three inventory forms and the standard door, in a test room with one
// item of each form.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "app/game.hpp"
#include "engine_fixture.hpp"
#include "platform/common/asset_loader.hpp"
#include "app/options/options.hpp"
#include "platform/null/audio_headless.hpp"
#include "platform/common/file_store.hpp"
#include "platform/common/temp_dir.hpp"
#include "platform/null/headless.hpp"
#include "stages/inventory.hpp"
#include "stages/level.hpp"

namespace fs = std::filesystem;

namespace {

// The game's assets with the room of CH70 replaced by the test room, made
// once a run and removed at its end.
const fs::path& testAssets() {
    // Built at the first call and shared by later ones, so the full copy is made once. tmp stands
    // before dir because the initializer of dir uses its path.
    static const lk::TempDir tmp("lk-inventory-");
    static const fs::path dir = [] {
        fs::path d = tmp.path() / "assets";
        fs::copy(LK_ASSET_DIR, d, fs::copy_options::recursive);
        // The copy above already brought a CH70.svg, and copy_file reports an error on an existing
        // target unless told to overwrite.
        fs::copy_file(fs::path(LK_FIXTURE_DIR) / "inventory" / "CH70.svg", d / "rooms" / "CH70.svg",
                      fs::copy_options::overwrite_existing);
        return d;
    }();
    return dir;
}

// setup builds the items and puts them in their starting state; arm then lets them answer presses,
// so it relies on setup having run. The door's functions capture this room and are valid only
// while it lives.
struct TestRoom : lk::Level {
    std::unique_ptr<lk::CopyItem> kivi, voti;
    std::unique_ptr<lk::SlotItem> slot;
    std::unique_ptr<lk::ShownSlotItem> shown;
    explicit TestRoom(lk::Game& g) : Level(g, 70) {}
    void setup() override {
        kivi = std::make_unique<lk::CopyItem>(*this, "kivi", "kivi_k", "pesaKivi");
        voti = std::make_unique<lk::CopyItem>(*this, "voti", "voti_k", "pesaVoti");
        // Selecting one item of the group deselects the other. The items must exist by now, since
        // raw pointers to them are handed over.
        lk::exclusive({kivi.get(), voti.get()});
        kivi->hideCopy();
        voti->hideCopy();
        slot = std::make_unique<lk::SlotItem>(*this, 1);
        shown = std::make_unique<lk::ShownSlotItem>(*this, 2);
        // This form's slot is out of sight until its item is collected, whereas slot 1 is visible,
        // and can be pressed, while still empty.
        shown->hideSlot();
        // opening and locked are exact opposites, so a press on the door finds one of them true.
        // Both ask the slot when called, not now, so a selection made later counts. consume uses
        // the item up.
        door.opening = [this] { return slot->selected(); };
        door.consume = [this] { slot->consume(); };
        door.locked = [this] { return !slot->selected(); };
    }
    // The slot forms arm collecting and toggling separately. The copy forms need only the one
    // call, and their copies still answer presses.
    void arm() override {
        kivi->armCollect();
        voti->armCollect();
        slot->armCollect();
        slot->armToggle();
        shown->armCollect();
        shown->armToggle();
    }
};

// The game is given references to the audio, store, device and ads, so it is declared after them
// and destroyed before them. The data folder comes first and goes last.
struct Inventory : ::testing::Test {
    lk::TempDir tmp{"lk-inv-data-"};
    const fs::path& data = tmp.path();
    std::unique_ptr<lk::HeadlessAudio> audio;
    std::unique_ptr<lk::FileStore> store;
    lk::HeadlessDevice device;
    lk::NullAds ads;
    std::unique_ptr<lk::Game> game;
    TestRoom* room = nullptr;  // the room on screen, owned by the game

    void SetUp() override {
        LK_NEEDS_RUNTIME_SVG();
        // The audio exists before the game whose clock it reads, so the function answers 0 until
        // there is a game.
        audio = std::make_unique<lk::HeadlessAudio>([this] { return game ? game->engine().nowMs() : 0.0; });
        audio->load(testAssets().string());
        store = std::make_unique<lk::FileStore>(data);
        lk::GameSettings s;
        s.assets = lk::assetFolder(testAssets().string());
        game = std::make_unique<lk::Game>(lk::Platform{*audio, *store, device, ads}, s);
        game->start();
        e().advanceUpdate();
        // The test room on a screen of its own, entered as a stage is.
        e().defineScreen({100, "testRoom", "rooms/CH70.svg", [this] {
                              auto r = std::make_unique<TestRoom>(*game);
                              // The pointer is taken before the move, after which r is null.
                              room = r.get();
                              game->rooms().enter(std::move(r));
                          },
                          [this] { game->rooms().leave(); }});
        e().showScreen("testRoom");
    }
    void TearDown() override {
        room = nullptr;
        game.reset();
    }
    lk::Engine& e() { return game->engine(); }
    lk::Obj& o(const std::string& n) { return e().obj(n); }
    // The effect log is emptied first, so played() speaks only of the latest press. No update
    // passes between down and up, so time stands still over a press. A failed ASSERT leaves this
    // helper but not the test that called it.
    void press(const std::string& n) {
        e().clearEffectLog();
        auto p = e().pointOn(o(n));
        ASSERT_TRUE(p) << n;
        e().fingerDown(*p);
        e().fingerUp(*p);
    }
    bool played(const std::string& fx) {
        for (auto& s : e().effectLog())
            if (s == fx) return true;
        return false;
    }
};

// Collecting swaps the item for its copy without selecting it. The nest then shows the selection:
// state 2 when selected, 1 when not.
TEST_F(Inventory, CopyFormCollectsTogglesAndKeepsItsGroupExclusive) {
    EXPECT_FALSE(o("kivi_k").visible);
    press("kivi");
    EXPECT_TRUE(played("collectItem"));
    EXPECT_FALSE(o("kivi").visible);
    EXPECT_TRUE(o("kivi_k").visible);
    press("voti");
    press("kivi_k");
    EXPECT_EQ(o("pesaKivi").state(), 2);
    press("voti_k");
    EXPECT_EQ(o("pesaVoti").state(), 2);
    EXPECT_EQ(o("pesaKivi").state(), 1);  // exclusive
    press("voti_k");
    EXPECT_EQ(o("pesaVoti").state(), 1);  // a second press switches it off
    // toggle selects the item again, so consume meets a selected one: the nest drops from 2 to 1
    // and the copy disappears.
    room->voti->toggle();
    room->voti->consume();
    EXPECT_EQ(o("pesaVoti").state(), 1);
    EXPECT_FALSE(o("voti_k").visible);
}

// The slot shows 2 once it holds the item and 4 once that is used; its inner light shows 2 only
// while selected. No update runs between the two door presses, so the guard set by the locked
// sound does not keep the door from opening.
TEST_F(Inventory, SlotFormIgnoresEmptyAndUsedSlotsAndTheDoorConsumes) {
    press("asiCH70_1");  // empty
    EXPECT_EQ(o("asiCH70_1.valgusCH70_1").state(), 1);
    press("uksCH70");
    EXPECT_TRUE(played("uksKinni"));
    press("itCH70_1");
    EXPECT_EQ(o("asiCH70_1").state(), 2);
    EXPECT_FALSE(o("itCH70_1").visible);
    press("asiCH70_1");
    EXPECT_EQ(o("asiCH70_1.valgusCH70_1").state(), 2);
    press("uksCH70");
    EXPECT_TRUE(played("uksAvaneb"));
    EXPECT_EQ(o("levelCH70").state(), 2);
    EXPECT_EQ(o("asiCH70_1").state(), 4);
    EXPECT_EQ(o("asiCH70_1.valgusCH70_1").state(), 1);
    press("asiCH70_1");  // used
    EXPECT_EQ(o("asiCH70_1.valgusCH70_1").state(), 1);
}

TEST_F(Inventory, ShownSlotFormAppearsWhenCollectedAndGoesWhenUsed) {
    press("itCH70_2");
    EXPECT_TRUE(o("asiCH70_2").visible);
    press("asiCH70_2");
    EXPECT_TRUE(room->shown->selected());
    press("asiCH70_2");
    EXPECT_FALSE(room->shown->selected());
    // Selected once more, so that consume has to clear the selection as well as hide the slot.
    press("asiCH70_2");
    room->shown->consume();
    EXPECT_FALSE(o("asiCH70_2").visible);
    EXPECT_FALSE(room->shown->selected());
}

TEST_F(Inventory, TheCleanupDetachesEveryItemHandler) {
    press("kivi");
    // Without a count above zero here, the zero after the cleanup would prove nothing. Collecting
    // kivi first also brings out its copy, which the press at the end needs as a target.
    EXPECT_GT(e().ownedCount("CH70"), 0u);
    game->hetkePuhastus();
    EXPECT_EQ(e().ownedCount("CH70"), 0u) << ::testing::PrintToString(e().ownedNames("CH70"));
    game->hetkePuhastus();  // twice is harmless
    press("kivi_k");
    EXPECT_EQ(o("pesaKivi").state(), 1);
}

TEST_F(Inventory, TheLockedDoorSoundsOnceWhileTheGuardIsHeld) {
    press("uksCH70");
    EXPECT_TRUE(played("uksKinni"));
    for (int i = 0; i < 4; ++i) {
        press("uksCH70");
        // The log was cleared by press, so empty means no effect at all was played, not merely no
        // second locked sound.
        EXPECT_TRUE(e().effectLog().empty());
    }
    EXPECT_EQ(game->options().gPosition, 1);
    // The headless audio takes its time from the engine, so running updates is what lets the sound
    // reach its end and release the guard.
    for (int i = 0; i < 60; ++i) e().advanceUpdate();
    EXPECT_EQ(game->options().gPosition, 0);
    press("uksCH70");
    EXPECT_TRUE(played("uksKinni"));
}

}  // namespace

namespace {

// A locked sound that is stopped instead of finishing must not keep the
// guard: every locked door would stay silent for the rest of the run.
TEST_F(Inventory, StoppingTheLockedSoundFreesTheGuard) {
    // No update runs in this test, so the guard can be released only by the stop and not by the
    // sound running out.
    press("uksCH70");
    EXPECT_EQ(game->options().gPosition, 1);
    game->options().stopFxChannel();
    EXPECT_EQ(game->options().gPosition, 0);
    press("uksCH70");
    EXPECT_TRUE(played("uksKinni"));
}

}  // namespace
