// The asset loader: whole files by a path relative to the root, errors that
// name the file, and the order in which the root is looked for.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/art.hpp"
#include "platform/common/asset_loader.hpp"

namespace {

namespace fs = std::filesystem;

struct AssetLoader : ::testing::Test {
    fs::path dir = fs::temp_directory_path() / ("lk-assets-" + std::to_string(::getpid()));
    void SetUp() override {
        fs::remove_all(dir);
        fs::create_directories(dir / "game" / "sounds");
        fs::create_directories(dir / "not-the-game");
        std::ofstream(dir / "game" / "sounds" / "effects.json", std::ios::binary) << std::string("{\"a\":\0\"b\"}", 11);
        ::unsetenv("LATCHKEY_ASSETS");
    }
    void TearDown() override {
        ::unsetenv("LATCHKEY_ASSETS");
        fs::remove_all(dir);
    }
};

TEST_F(AssetLoader, ReadsWholeFilesAndNamesTheOneItCannotRead) {
    lk::AssetFolder a((dir / "game").string());
    EXPECT_EQ(a.read("sounds/effects.json"), std::string("{\"a\":\0\"b\"}", 11));  // bytes as they are
    EXPECT_TRUE(a.exists("sounds/effects.json"));
    EXPECT_FALSE(a.exists("sounds/music.json"));
    try {
        a.read("sounds/music.json");
        FAIL() << "no error";
    } catch (const lk::AssetError& e) {
        EXPECT_EQ(e.file, (dir / "game" / "sounds" / "music.json").string());
        EXPECT_NE(std::string(e.what()).find("music.json: cannot be read"), std::string::npos) << e.what();
    }
}

TEST_F(AssetLoader, AFifoOrFolderInAFilesPlaceIsNotAFileAndNeverHangs) {
    ASSERT_EQ(::mkfifo((dir / "game" / "sounds" / "music.json").c_str(), 0644), 0);
    fs::create_directories(dir / "game" / "icon.svg");
    lk::AssetFolder a((dir / "game").string());
    for (const char* rel : {"sounds/music.json", "icon.svg"}) {
        SCOPED_TRACE(rel);
        EXPECT_FALSE(a.exists(rel));
        EXPECT_THROW(a.read(rel), lk::AssetError);
    }
}

// A link in a loop once read as "file is missing": the artwork's error and
// the loader's say what is at the name.
TEST_F(AssetLoader, ALinkThatLeadsNowhereIsSaidForWhatItIs) {
    const fs::path game = dir / "game";
    fs::create_symlink("loop-b.svg", game / "loop-a.svg");
    fs::create_symlink("loop-a.svg", game / "loop-b.svg");
    fs::create_symlink("gone.svg", game / "dangling.svg");
    struct Case {
        const char* rel;
        const char* said;
    };
    for (const Case& c : {Case{"loop-a.svg", "is a symbolic link that leads round in a loop"},
                          Case{"dangling.svg", "is a symbolic link to a file that is missing"},
                          Case{"nothere.svg", "file is missing"}}) {
        SCOPED_TRACE(c.rel);
        auto assets = lk::assetFolder(game.string());
        EXPECT_FALSE(assets->exists(c.rel));
        lk::ArtLibrary art{assets};
        try {
            art.file(c.rel);
            ADD_FAILURE() << "no error";
        } catch (const lk::ArtError& e) {
            EXPECT_EQ(std::string(e.what()), std::string("assets/") + c.rel + ": " + c.said);
        }
    }
}

TEST_F(AssetLoader, TheRootIsTheFlagThenTheVariableThenTheProgramsOwn) {
    const std::string game = (dir / "game").string(), other = (dir / "not-the-game").string();
    // The flag is taken as it stands, even over the variable.
    ::setenv("LATCHKEY_ASSETS", game.c_str(), 1);
    EXPECT_EQ(lk::findAssetRoot(other), other);
    EXPECT_EQ(lk::findAssetRoot(""), game);
    // A variable naming a folder without the game's files is passed over:
    // this test program runs in its build folder, so the source tree's follow.
    ::setenv("LATCHKEY_ASSETS", other.c_str(), 1);
    EXPECT_TRUE(fs::equivalent(lk::findAssetRoot(""), LK_ASSET_DIR));
}

}  // namespace
