// The progress record on disk: what goes in comes out, a failed save keeps
// the old record, and a damaged file never crashes the game or vanishes.
#include "platform/common/file_store.hpp"
#include "platform/common/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;
using lk::FileStore;
using lk::Record;

namespace {

std::string readBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void writeBytes(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// A valid record file padded with spaces to exactly `size` bytes.
std::string paddedRecord(std::size_t size) {
    std::string head = R"({"levelsUnlocked":7})";
    return head + std::string(size - head.size(), ' ');
}

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override { dir = root / "data"; }
    FileStore make() {
        return FileStore(dir, [this](const std::string& line) { warnings.push_back(line); });
    }
    fs::path file(const char* ext) const { return dir / (std::string("myData") + ext); }

    lk::TempDir tmp{"lk-store-"};
    const fs::path& root = tmp.path();
    fs::path dir;
    std::vector<std::string> warnings;
};

TEST_F(StoreTest, RoundTripKeepsEveryValueAndOnlyTheLastRecord) {
    const Record rec{
        {"levelsUnlocked", std::int64_t{72}},
        {"min", std::numeric_limits<std::int64_t>::min()},
        {"max", std::numeric_limits<std::int64_t>::max()},
        {"half", -0.5},
        {"whole", 3.0},  // stays a number, not an integer
        {"huge", 1e300},
        {"tiny", 5e-324},
        {"text", std::string("quote \" slash \\ newline \n tab \t \xc3\xa9 \xe2\x82\xac")},
        {"nul", std::string("a\0b", 3)},
        {"", std::string()},
    };
    {
        FileStore store = make();  // also creates the missing folder
        EXPECT_TRUE(fs::is_directory(dir));
        EXPECT_EQ(store.peek("myData"), std::nullopt);
        EXPECT_EQ(store.open("myData"), Record{});
        store.flush("myData", rec);
        EXPECT_EQ(store.peek("myData"), rec);
    }
    FileStore again = make();
    EXPECT_EQ(again.open("myData"), rec);

    // A later save replaces the record as a whole: dropped keys are gone.
    const Record smaller{{"levelsUnlocked", std::int64_t{3}}};
    again.flush("myData", smaller);
    EXPECT_EQ(make().open("myData"), smaller);
    EXPECT_FALSE(fs::exists(file(".json.tmp")));
    EXPECT_FALSE(fs::exists(file(".bad")));
    EXPECT_TRUE(warnings.empty());
}

TEST_F(StoreTest, ReadsHandWrittenFiles) {
    struct Case {
        const char* what;
        std::string text;
        Record want;
    };
    const double beyondInt64 = 9223372036854775808.0;
    const std::vector<Case> cases = {
        {"empty object", "{}", {}},
        {"spaces and newlines", " \n{ \"a\" : 1 ,\n\"b\":\"x\" }\n", {{"a", std::int64_t{1}}, {"b", std::string("x")}}},
        {"negative integer", R"({"a":-9223372036854775808})", {{"a", std::numeric_limits<std::int64_t>::min()}}},
        {"integer just past int64", R"({"a":9223372036854775808})", {{"a", beyondInt64}}},
        {"integer past uint64", R"({"a":100000000000000000000})", {{"a", 1e20}}},
        {"fraction", R"({"a":1.5})", {{"a", 1.5}}},
        {"integral fraction", R"({"a":2.0})", {{"a", 2.0}}},
        {"exponent", R"({"a":1e2})", {{"a", 100.0}}},
        {"escaped unicode", R"({"a":"\u00e9\ud83d\ude00"})", {{"a", std::string("\xc3\xa9\xf0\x9f\x98\x80")}}},
        {"duplicate key keeps the last", R"({"a":1,"a":2})", {{"a", std::int64_t{2}}}},
        {"exactly the size limit", paddedRecord(FileStore::kMaxFileBytes), {{"levelsUnlocked", std::int64_t{7}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        warnings.clear();
        FileStore store = make();
        writeBytes(file(".json"), c.text);
        EXPECT_EQ(store.peek("myData"), c.want);
        EXPECT_EQ(store.open("myData"), c.want);
        EXPECT_TRUE(warnings.empty());
        EXPECT_FALSE(fs::exists(file(".bad")));
    }
}

TEST_F(StoreTest, FaultJustBeforeRenameLeavesTheOldRecordWhole) {
    FileStore store = make();
    const Record before{{"levelsUnlocked", std::int64_t{5}}, {"rateBox", std::int64_t{0}}};
    const Record after{{"levelsUnlocked", std::int64_t{6}}};
    store.flush("myData", before);
    const std::string bytesBefore = readBytes(file(".json"));

    store.beforeRename = [] { throw std::runtime_error("power cut"); };
    EXPECT_THROW(store.flush("myData", after), std::runtime_error);
    EXPECT_EQ(readBytes(file(".json")), bytesBefore);
    EXPECT_FALSE(fs::exists(file(".json.tmp")));
    EXPECT_EQ(make().open("myData"), before);

    store.beforeRename = nullptr;
    store.flush("myData", after);
    EXPECT_EQ(make().open("myData"), after);
    EXPECT_TRUE(warnings.empty());
}

TEST_F(StoreTest, LeftoverTemporaryFileIsIgnoredAndRemovedOnOpen) {
    FileStore store = make();
    const Record rec{{"levelsUnlocked", std::int64_t{9}}};
    store.flush("myData", rec);
    writeBytes(file(".json.tmp"), "{\"levelsUnlocked\":");  // a save that never finished

    EXPECT_EQ(store.peek("myData"), rec);
    EXPECT_TRUE(fs::exists(file(".json.tmp")));  // peek changes nothing
    EXPECT_EQ(store.open("myData"), rec);
    EXPECT_FALSE(fs::exists(file(".json.tmp")));
    EXPECT_TRUE(warnings.empty());
}

TEST_F(StoreTest, DamagedFileOpensEmptyAndIsKeptAside) {
    struct Case {
        const char* what;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {"empty file", ""},
        {"only whitespace", " \n\t "},
        {"garbage bytes", std::string("\x00\xff\xfe\x7f{\x80\"\x01", 9)},
        {"truncated after a value", R"({"levelsUnlocked":5)"},
        {"truncated after a comma", R"({"levelsUnlocked":5,)"},
        {"truncated inside a string", R"({"levelsUnl)"},
        {"trailing junk", R"({"levelsUnlocked":5} x)"},
        {"not an object: array", "[1,2]"},
        {"not an object: number", "42"},
        {"not an object: string", R"("myData")"},
        {"array value", R"({"levelsUnlocked":[5]})"},
        {"object value", R"({"levelsUnlocked":{"n":5}})"},
        {"boolean value", R"({"kasAlgusJubaOlnud":true})"},
        {"null value", R"({"rateBox":null})"},
        {"number out of range", R"({"levelsUnlocked":1e999})"},
        {"string not UTF-8", "{\"a\":\"\xc3\x28\"}"},
        {"arrays nested 10000 deep", std::string(10000, '[') + std::string(10000, ']')},
        {"objects nested 10000 deep", [] {
             std::string s;
             for (int i = 0; i < 10000; ++i) s += "{\"a\":";
             return s + "1" + std::string(10000, '}');
         }()},
        {"one byte over the size limit", paddedRecord(FileStore::kMaxFileBytes + 1)},
        {"far over the size limit", paddedRecord(1 << 20)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        warnings.clear();
        FileStore store = make();
        writeBytes(file(".bad"), "an older damaged file");
        writeBytes(file(".json"), c.bytes);

        EXPECT_EQ(store.peek("myData"), std::nullopt);
        EXPECT_EQ(readBytes(file(".json")), c.bytes);  // peek changes nothing
        EXPECT_EQ(readBytes(file(".bad")), "an older damaged file");
        EXPECT_EQ(store.open("myData"), Record{});
        EXPECT_EQ(warnings.size(), 1u);
        EXPECT_FALSE(fs::exists(file(".json")));
        EXPECT_EQ(readBytes(file(".bad")), c.bytes);

        // The game carries on: the next save and open work without a word.
        const Record rec{{"levelsUnlocked", std::int64_t{2}}};
        store.flush("myData", rec);
        EXPECT_EQ(make().open("myData"), rec);
        EXPECT_EQ(warnings.size(), 1u);
        EXPECT_EQ(readBytes(file(".bad")), c.bytes);
    }
}

TEST_F(StoreTest, SaveNeverReplacesADamagedOnlyCopy) {
    FileStore store = make();
    const Record rec{{"levelsUnlocked", std::int64_t{4}}};

    // Damaged behind the game's back after it was opened: kept aside on save.
    EXPECT_EQ(store.open("myData"), Record{});
    writeBytes(file(".json"), "{\"levelsUnlocked\":40");
    store.flush("myData", rec);
    EXPECT_EQ(readBytes(file(".bad")), "{\"levelsUnlocked\":40");
    EXPECT_EQ(store.peek("myData"), rec);
    EXPECT_EQ(warnings.size(), 1u);

    // The damaged file cannot be moved aside (a folder holds the .bad name):
    // it stays where it is and the save is refused rather than replace it.
    warnings.clear();
    fs::remove(file(".bad"));
    fs::create_directories(file(".bad") / "inside");
    writeBytes(file(".json"), "garbage");
    EXPECT_EQ(store.open("myData"), Record{});
    EXPECT_EQ(warnings.size(), 1u);
    EXPECT_THROW(store.flush("myData", rec), std::system_error);
    EXPECT_EQ(readBytes(file(".json")), "garbage");
}

TEST_F(StoreTest, SaveRefusesRecordsThatCouldNotBeReadBack) {
    const std::vector<std::pair<const char*, Record>> cases = {
        {"infinity", {{"a", std::numeric_limits<double>::infinity()}}},
        {"not a number", {{"a", std::nan("")}}},
        {"string not UTF-8", {{"a", std::string("\xc3\x28")}}},
        {"key not UTF-8", {{std::string("\xff"), std::int64_t{1}}}},
        {"too large", {{"a", std::string(FileStore::kMaxFileBytes, 'x')}}},
    };
    FileStore store = make();
    const Record good{{"levelsUnlocked", std::int64_t{8}}};
    store.flush("myData", good);
    for (const auto& [what, rec] : cases) {
        SCOPED_TRACE(what);
        EXPECT_THROW(store.flush("myData", rec), std::invalid_argument);
        EXPECT_EQ(store.peek("myData"), good);
        EXPECT_FALSE(fs::exists(file(".json.tmp")));
    }
}

TEST_F(StoreTest, NamesAreCheckedBeforeAnyFileIsTouched) {
    FileStore store = make();
    const std::vector<std::string> bad = {
        "", "../escape", "/tmp/escape", "a/b", "a.b", ".", "..", "a b", "caf\xc3\xa9",
        std::string("a\0b", 3), std::string(FileStore::kMaxNameLength + 1, 'a'),
    };
    for (const std::string& name : bad) {
        SCOPED_TRACE(name);
        EXPECT_THROW(store.open(name), std::invalid_argument);
        EXPECT_THROW(store.flush(name, {{"a", std::int64_t{1}}}), std::invalid_argument);
        EXPECT_THROW((void)store.peek(name), std::invalid_argument);
    }
    EXPECT_FALSE(fs::exists(root / "escape.json"));
    EXPECT_TRUE(fs::is_empty(dir));

    const Record rec{{"a", std::int64_t{1}}};
    for (const std::string& name : {std::string("my-Data_09"), std::string(FileStore::kMaxNameLength, 'z')}) {
        SCOPED_TRACE(name);
        store.flush(name, rec);
        EXPECT_EQ(store.open(name), rec);
        EXPECT_TRUE(fs::exists(dir / (name + ".json")));
    }
}

}  // namespace
