// What the menu's code field takes from the keyboard: printable characters of
// any script up to its limit, never control characters or broken UTF-8.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/game.hpp"
#include "platform/common/asset_loader.hpp"
#include "platform/null/audio_headless.hpp"
#include "platform/null/headless.hpp"

namespace {

// Stands in for saved progress without touching the disk: it holds one record whatever name is
// asked for, hands out copies of it and replaces it on flush. Every Menu owns its own, so nothing
// saved in one case reaches the next.
class MemStore : public lk::Store {
public:
    lk::Record open(const std::string&) override { return rec; }
    void flush(const std::string&, const lk::Record& r) override { rec = r; }
    std::optional<lk::Record> peek(const std::string&) const override { return rec; }
    lk::Record rec;
};

// The game is declared last and so destroyed first, while the audio, store, device and ads it was
// built on still exist. The audio clock captures this, so a Menu must stay where it was built.
struct Menu {
    std::unique_ptr<lk::HeadlessAudio> audio;
    MemStore store;
    lk::HeadlessDevice device;
    lk::NullAds ads;
    std::unique_ptr<lk::Game> game;
    Menu() {
        // The audio is built before the game, whose clock it reads, so the time is 0 until the
        // game pointer is set.
        audio = std::make_unique<lk::HeadlessAudio>([this] { return game ? game->engine().nowMs() : 0.0; });
        audio->load(LK_ASSET_DIR);
        game = std::make_unique<lk::Game>(lk::Platform{*audio, store, device, ads}, lk::GameSettings{lk::assetFolder(LK_ASSET_DIR)});
        game->start();
        game->engine().advanceUpdate();
    }
    lk::Obj& field() { return game->engine().obj("passField.hotPass"); }
};

}  // namespace

TEST(CodeField, TakesPrintableCharactersUpToItsLimitAndNothingMalformed) {
    const std::string a31(31, 'a'), a32(32, 'a');
    struct Case {
        const char* what;
        // Strings rather than char pointers, because one case holds a NUL: its explicit length of
        // 7 keeps the letters after it.
        std::string typed, shown;
    };
    // Some literals are split because a hex escape swallows following hex digits: \x85 followed by
    // b would become one escape. In the character-limit case, 31 letters and one euro sign make 32
    // characters, so the second is dropped.
    const Case cases[] = {
        {"plain", "Walnut 7!", "Walnut 7!"},
        {"limit", a32 + "bcd", a32},
        {"limit counts characters", a31 + "\u20ac\u20ac", a31 + "\u20ac"},
        {"four-byte characters", "\U0001F511x", "\U0001F511x"},
        {"accents", "\u00e9t\u00e9", "\u00e9t\u00e9"},
        {"C0 controls and DEL", std::string("w\ta\nl\rn\x1bu\x7ft\x01", 12), "walnut"},
        {"NUL", std::string("wal\0nut", 7), "walnut"},
        {"C1 controls", "a\xc2\x85" "b\xc2\x9f" "c", "abc"},
        {"no-break space is printable", "a\xc2\xa0" "b", "a\xc2\xa0" "b"},
        {"lead byte without continuation", "\xc3" "A", "A"},
        {"stray continuation", "\x80\xbf" "ok", "ok"},
        {"truncated at the end", "ok\xe2\x82", "ok"},
        {"truncated then ASCII", "\xe2\x82" "ok", "ok"},
        {"overlong", "\xc0\xaf\xe0\x80\xaf\xf0\x80\x80\xaf" "x", "x"},
        {"surrogate", "\xed\xa0\x80" "x", "x"},
        {"past the last code point", "\xf4\x90\x80\x80\xf5\x80\x80\x80" "x", "x"},
        {"invalid bytes", "\xfe\xff" "x", "x"},
    };
    for (const Case& c : cases) {
        Menu m;
        lk::Engine& e = m.game->engine();
        e.setFocus(&m.field());
        e.typeText(c.typed);
        EXPECT_EQ(m.field().text->text, c.shown) << c.what;
        // a full field takes no more, a confirm after any of this just rejects it
        e.typeText("more");
        // This size is in bytes: 32 and 34 for the two limit cases, which skip the check. The
        // longest other text has 9, leaving room for four letters.
        if (c.shown.size() < 30) {
            EXPECT_EQ(m.field().text->text, c.shown + "more") << c.what;
        }
        e.key("enter");
        EXPECT_EQ(m.field().text->text, "") << c.what;
        // State 3 follows a rejected code; without an accepted Enter it stays at 1, as the next
        // test shows.
        EXPECT_EQ(e.obj("passField.oigeVale").state(), 3) << c.what;
        EXPECT_EQ(m.game->unlocked(), 2) << c.what;
    }
}

TEST(CodeField, TypingOrEnterWithoutFocusChangesNothing) {
    Menu m;
    lk::Engine& e = m.game->engine();
    e.typeText("walnut");
    EXPECT_EQ(m.field().text->text, "");
    e.key("enter");
    EXPECT_EQ(e.obj("passField.oigeVale").state(), 1);
    EXPECT_EQ(m.game->unlocked(), 2);
}
