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
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using lk::FileStore;
using lk::Record;

namespace {

// A missing file reads as an empty string, just like an empty one, so a test that cares about
// presence has to ask fs::exists as well.
std::string readBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Writes in place, past the store and its temporary file, which is how the tests plant files the
// store did not make. The parent folder must exist already, and a failed write goes unreported.
void writeBytes(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// A valid record file padded with spaces to exactly `size` bytes.
std::string paddedRecord(std::size_t size) {
    // The head is 20 bytes long and trailing spaces are legal JSON, so the result differs from a
    // good record in size alone. A size below 20 would wrap the unsigned subtraction.
    std::string head = R"({"levelsUnlocked":7})";
    return head + std::string(size - head.size(), ' ');
}

// Another copy of the game, in a process of its own: it opens the record in
// `dir` and holds it until release(), then runs `then` (its exit status).
class OtherCopy {
public:
    // Returns once the child has reported that its open() is done, so a test may rely on the
    // record being held from then on. The child runs nothing past this constructor: it ends in
    // _exit, which skips destructors and exit handlers that belong to the test process.
    explicit OtherCopy(const fs::path& dir, std::function<int(FileStore&)> then = {}) {
        if (::pipe(toChild_) != 0 || ::pipe(fromChild_) != 0) throw std::runtime_error("no pipe");
        // Text still buffered by stdio would be copied into the child by fork and could be printed
        // twice.
        std::fflush(nullptr);
        pid_ = ::fork();
        if (pid_ < 0) throw std::runtime_error("no fork");
        if (pid_ == 0) {
            // No destructor runs for this store, so whatever it holds on the record is given up by
            // the end of the process.
            FileStore store(dir);
            store.open("myData");
            char c = 1;
            // One byte reports that the record is open, then the read blocks until release() sends
            // its own byte. Exit status 3 stands for a broken pipe, apart from whatever `then`
            // returns.
            if (::write(fromChild_[1], &c, 1) != 1 || ::read(toChild_[0], &c, 1) != 1) ::_exit(3);
            ::_exit(then ? then(store) : 0);
        }
        char c = 0;
        if (::read(fromChild_[0], &c, 1) != 1) throw std::runtime_error("the other copy did not start");
    }
    // Lets the child go when a failed ASSERT leaves the test early. After an explicit release()
    // pid_ is -1 and this does nothing.
    ~OtherCopy() {
        if (pid_ > 0) release();
    }
    // Lets it go on and waits for it: its exit status, or -1.
    int release() {
        char c = 1;
        int status = 0;
        // Waiting for the child to end, not merely waking it, means that its save is finished and
        // its hold on the record gone when release() returns. A child killed by a signal gives -1,
        // since WIFEXITED is false for it. To be called once at most, as the descriptors are
        // closed here.
        const bool ok = ::write(toChild_[1], &c, 1) == 1 && ::waitpid(pid_, &status, 0) == pid_;
        pid_ = -1;
        for (int fd : {toChild_[0], toChild_[1], fromChild_[0], fromChild_[1]}) ::close(fd);
        return ok && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    // In each pair [0] is the read end and [1] the write end.
    int toChild_[2] = {-1, -1}, fromChild_[2] = {-1, -1};
    pid_t pid_ = -1;
};

// Every test gets a temporary folder of its own. The record folder `dir` lies inside it and is not
// made here: a store makes it, or the test does. Stores are given out by value, and several may be
// alive at once over the same files.
class StoreTest : public ::testing::Test {
protected:
    void SetUp() override { dir = root / "data"; }
    // All stores made here report into the same vector, so counts add up across them until a test
    // clears it. The callback holds `this`, so a store must not outlive the fixture.
    FileStore make() {
        return FileStore(dir, [this](const std::string& line) { warnings.push_back(line); });
    }
    // Takes the ending with its dot, so file(".json.tmp") is myData.json.tmp in `dir`.
    fs::path file(const char* ext) const { return dir / (std::string("myData") + ext); }

    lk::TempDir tmp{"lk-store-"};
    // Refers into `tmp`, so it must stay declared after it: members are initialised in the order
    // of declaration.
    const fs::path& root = tmp.path();
    fs::path dir;
    std::vector<std::string> warnings;
};

TEST_F(StoreTest, RoundTripKeepsEveryValueAndOnlyTheLastRecord) {
    // The values sit at the edges of their types: both ends of int64, the smallest positive double
    // (5e-324), and a string with a NUL inside, whose length is given because a plain literal
    // would end at the NUL. Comparing records compares the stored type too, so 3.0 coming back as
    // the integer 3 would fail.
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
        // peek() tells a missing record (nullopt) from an empty one, while open() gives an empty
        // record for both.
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
    // This store opens the record while `again` is still alive in the same process, and no warning
    // is expected: two stores in one process do not count as two copies of the game.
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
    // This is 2^63, one more than the largest int64, and a double holds it exactly. Integers that
    // do not fit int64 are expected back as doubles, both here, where uint64 would still hold the
    // number, and at 1e20, where it would not.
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
        // Made before the file is written, because making the store creates the folder that
        // writeBytes needs.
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
    // Compared as raw bytes, so even a rewrite with an equal record in another layout would show
    // up.
    const std::string bytesBefore = readBytes(file(".json"));

    // The hook throws from inside flush(), standing in for a failure at the last moment before the
    // new file takes the old one's name. The exception reaches the caller, and the temporary file
    // must be gone by then.
    store.beforeRename = [] { throw std::runtime_error("power cut"); };
    EXPECT_THROW(store.flush("myData", after), std::runtime_error);
    EXPECT_EQ(readBytes(file(".json")), bytesBefore);
    EXPECT_FALSE(fs::exists(file(".json.tmp")));
    EXPECT_EQ(make().open("myData"), before);

    store.beforeRename = nullptr;
    // The same store saves again after its failure: a failed flush() leaves nothing behind that
    // blocks the next one.
    store.flush("myData", after);
    EXPECT_EQ(make().open("myData"), after);
    EXPECT_TRUE(warnings.empty());
}

TEST_F(StoreTest, LeftoverTemporaryFileIsIgnoredAndRemovedOnOpen) {
    FileStore store = make();
    const Record rec{{"levelsUnlocked", std::int64_t{9}}};
    store.flush("myData", rec);
    // Cut off after the colon, so it would count as damage if it were read as a record. The empty
    // warnings at the end show that it is dropped without being judged.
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
    // Damage covers more than broken JSON. An array, object, boolean or null as a value is
    // well-formed, but a record holds just integers, doubles and strings. 1e999 does not fit a
    // double, and \xc3 starts a two-byte UTF-8 character that \x28 cannot finish.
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
             // Well-formed JSON: 10000 openings of 5 bytes, the 1, and 10000 closing braces make
             // 60001 bytes. A parser that recursed once per level would go 10000 calls deep.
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
        // An older kept file is in place beforehand, to show that the newest damage takes the .bad
        // name.
        writeBytes(file(".bad"), "an older damaged file");
        writeBytes(file(".json"), c.bytes);

        EXPECT_EQ(store.peek("myData"), std::nullopt);
        EXPECT_EQ(readBytes(file(".json")), c.bytes);  // peek changes nothing
        EXPECT_EQ(readBytes(file(".bad")), "an older damaged file");
        EXPECT_EQ(store.open("myData"), Record{});
        // peek() and open() have both met the damage by now, yet there is a single warning: peek()
        // stays silent.
        EXPECT_EQ(warnings.size(), 1u);
        EXPECT_FALSE(fs::exists(file(".json")));
        EXPECT_EQ(readBytes(file(".bad")), c.bytes);

        // The game carries on: the next save and open work without a word.
        const Record rec{{"levelsUnlocked", std::int64_t{2}}};
        store.flush("myData", rec);
        EXPECT_EQ(make().open("myData"), rec);
        // The kept .bad file is not reported again by later stores.
        EXPECT_EQ(warnings.size(), 1u);
        EXPECT_EQ(readBytes(file(".bad")), c.bytes);
    }
}

TEST_F(StoreTest, SaveNeverReplacesADamagedOnlyCopy) {
    FileStore store = make();
    const Record rec{{"levelsUnlocked", std::int64_t{4}}};

    // Damaged behind the game's back after it was opened: kept aside on save.
    EXPECT_EQ(store.open("myData"), Record{});
    // The store found no record when it opened, so flush() has to look at what is on disk now and
    // not rely on what open() saw. The text lacks its closing brace, which makes it damaged.
    writeBytes(file(".json"), "{\"levelsUnlocked\":40");
    store.flush("myData", rec);
    EXPECT_EQ(readBytes(file(".bad")), "{\"levelsUnlocked\":40");
    EXPECT_EQ(store.peek("myData"), rec);
    EXPECT_EQ(warnings.size(), 1u);

    // The damaged file cannot be moved aside (a folder holds the .bad name):
    // it stays where it is and the save is refused rather than replace it.
    warnings.clear();
    fs::remove(file(".bad"));
    // The inner folder keeps .bad from being empty, so neither a rename nor a plain remove can
    // clear it out of the way.
    fs::create_directories(file(".bad") / "inside");
    writeBytes(file(".json"), "garbage");
    EXPECT_EQ(store.open("myData"), Record{});
    EXPECT_EQ(warnings.size(), 1u);
    // The failure to move the file surfaces as a system_error, apart from the invalid_argument
    // used for records and names that are refused for what they are.
    EXPECT_THROW(store.flush("myData", rec), std::system_error);
    EXPECT_EQ(readBytes(file(".json")), "garbage");
}

TEST_F(StoreTest, SaveRefusesRecordsThatCouldNotBeReadBack) {
    // JSON has no form for infinity or NaN, and its strings and keys must be UTF-8. In the last
    // case the text alone fills the size limit, so the braces, key and quotes around it push the
    // file over.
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
        // The refusal comes before the old record is touched, and no temporary file is left over.
        EXPECT_EQ(store.peek("myData"), good);
        EXPECT_FALSE(fs::exists(file(".json.tmp")));
    }
}

TEST_F(StoreTest, NamesAreCheckedBeforeAnyFileIsTouched) {
    FileStore store = make();
    // The name becomes part of a file name, so separators and dots are refused: "../escape" would
    // otherwise land beside the folder, at root/escape.json. The name with a NUL inside is given
    // with its length, or it would be cut to "a".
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
    // The folder exists because making the store created it; a refused name must not leave even a
    // lock file there.
    EXPECT_TRUE(fs::is_empty(dir));

    const Record rec{{"a", std::int64_t{1}}};
    // The accepted side of the same limits: letters, digits, dash and underscore, and a name of
    // exactly the greatest length.
    for (const std::string& name : {std::string("my-Data_09"), std::string(FileStore::kMaxNameLength, 'z')}) {
        SCOPED_TRACE(name);
        store.flush(name, rec);
        EXPECT_EQ(store.open(name), rec);
        EXPECT_TRUE(fs::exists(dir / (name + ".json")));
    }
}

TEST_F(StoreTest, AFolderThatCannotBeMadeOnlyStopsSaving) {
    // A file where the folder should be: the store is made, the game plays on
    // an empty record, and every save says why it failed and tries again.
    writeBytes(root / "data", "x");
    FileStore store = make();
    EXPECT_EQ(store.open("myData"), Record{});
    const Record rec{{"levelsUnlocked", std::int64_t{5}}};
    EXPECT_THROW(store.flush("myData", rec), std::system_error);
    // The second try fails in the same way, and since each failure is thrown to the caller, no
    // warning is added to it.
    EXPECT_THROW(store.flush("myData", rec), std::system_error);
    fs::remove(root / "data");
    // flush() makes the missing folder itself, so saving recovers within the same store as soon as
    // the obstacle is gone.
    store.flush("myData", rec);
    EXPECT_EQ(make().open("myData"), rec);
    EXPECT_TRUE(warnings.empty());
}

TEST_F(StoreTest, AnEmptyFolderNameIsNowhereNotTheCurrentFolder) {
    fs::create_directories(dir);
    const fs::path was = fs::current_path();
    // With an empty folder name, a path joined from it would be relative and resolve against the
    // current folder. Standing in `dir` makes such a stray file visible in the final check.
    fs::current_path(dir);
    {
        FileStore store("", [this](const std::string& line) { warnings.push_back(line); });
        EXPECT_EQ(store.open("myData"), Record{});
        EXPECT_THROW(store.flush("myData", {{"a", std::int64_t{1}}}), std::runtime_error);
        EXPECT_EQ(store.peek("myData"), std::nullopt);
    }
    // The current folder belongs to the whole process, so it is put back for the tests that follow
    // and before the temporary folder is removed.
    fs::current_path(was);
    EXPECT_TRUE(fs::is_empty(dir));
}

TEST_F(StoreTest, ASpecialFileInPlaceOfTheRecordIsKeptAsideUnread) {
    // A FIFO would block a plain open for ever; a folder cannot be read.
    struct Case {
        const char* what;
        // Returns void because ASSERT_EQ leaves its function with a bare return. A failure there
        // ends the lambda, not the test.
        std::function<void(const fs::path&)> make;
    };
    const std::vector<Case> cases = {
        {"FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }},
        {"folder", [](const fs::path& p) { fs::create_directories(p / "inside"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        warnings.clear();
        // Clears what the previous case left, its kept .bad included. The new store then makes the
        // folder again before the special file is planted in it.
        fs::remove_all(dir);
        FileStore store = make();
        c.make(file(".json"));
        EXPECT_EQ(store.peek("myData"), std::nullopt);
        EXPECT_EQ(store.open("myData"), Record{});
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_NE(warnings[0].find("not a file"), std::string::npos) << warnings[0];
        EXPECT_FALSE(fs::exists(file(".json")));
        // Asks about the name itself, without following a link.
        EXPECT_TRUE(fs::exists(fs::symlink_status(file(".bad"))));
        const Record rec{{"levelsUnlocked", std::int64_t{3}}};
        store.flush("myData", rec);
        EXPECT_EQ(store.peek("myData"), rec);
    }
}

// A compact record of exactly `size` bytes when saved: one long string.
Record recordSavedAs(std::size_t size) {
    // The frame is 29 bytes and the saved file ends in a newline, hence the extra 1. For a size of
    // 100 the pad is 100 - 29 - 1 = 70 letters, and 29 + 70 + 1 gives 100 again. The letters need
    // no escaping, so each takes one byte. The size must be at least 30.
    const std::string frame = R"({"levelsUnlocked":7,"pad":""})";
    return {{"levelsUnlocked", std::int64_t{7}}, {"pad", std::string(size - frame.size() - 1, 'p')}};
}

TEST_F(StoreTest, WhatOpensCanAlwaysBeSavedAgain) {
    // Every key of a hand-written record at "1e9" grows to "1000000000.0"
    // when saved; keys named by two characters keep the file short.
    auto manyNumbers = [](int count, const char* value) {
        // manyNumbers(2, "1e9") gives {"k0":1e9,"k1":1e9}: a comma goes before every key but the
        // first. The value is pasted in as text, so its short spelling survives into the file. At
        // 3000 keys, growing from 3 to 12 characters adds 27000 bytes on saving.
        std::string s = "{";
        for (int i = 0; i < count; ++i)
            s += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + value;
        return s + "}";
    };
    struct Case {
        const char* what;
        std::string text;
        bool opens;
    };
    const std::string largest = [] {
        nlohmann::json j;  // the same encoding the store writes
        for (auto& kv : recordSavedAs(FileStore::kMaxFileBytes))
            std::visit([&](auto& x) { j[kv.first] = x; }, kv.second);
        return j.dump() + "\n";
    }();
    // Checks the arithmetic of recordSavedAs() against the real encoding. Were it off, the cases
    // at the limit would test some other size.
    ASSERT_EQ(largest.size(), FileStore::kMaxFileBytes);
    const std::vector<Case> cases = {
        {"3000 keys of 1e9 (36 KB, 63 KB saved)", manyNumbers(3000, "1e9"), true},
        {"4000 keys of 1e14 (44 KB, 100 KB saved)", manyNumbers(4000, "1e14"), false},
        {"the largest record that saves", largest, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        warnings.clear();
        fs::remove_all(dir);
        FileStore store = make();
        // The text itself fits, so when open() turns a record down it is for the size it would
        // have once saved, not for the size of the file.
        ASSERT_LE(c.text.size(), FileStore::kMaxFileBytes);
        writeBytes(file(".json"), c.text);
        Record rec = store.open("myData");
        // A record turned down opens empty with one warning, as a damaged one does.
        EXPECT_EQ(!rec.empty(), c.opens);
        EXPECT_EQ(warnings.size(), c.opens ? 0u : 1u);
        if (!c.opens) continue;
        // In the largest record this turns a 7 into an 8, so the size stays at the limit. Among
        // the 3000 numbers it is a new key and adds 19 bytes, its comma included.
        rec["levelsUnlocked"] = std::int64_t{8};  // new progress, saved as the game does
        EXPECT_NO_THROW(store.flush("myData", rec));
        EXPECT_EQ(make().open("myData"), rec);
    }
    // The largest record round-trips as a record too; one byte more is refused.
    FileStore store = make();
    EXPECT_NO_THROW(store.flush("myData", recordSavedAs(FileStore::kMaxFileBytes)));
    EXPECT_EQ(make().open("myData"), recordSavedAs(FileStore::kMaxFileBytes));
    EXPECT_THROW(store.flush("myData", recordSavedAs(FileStore::kMaxFileBytes + 1)), std::invalid_argument);
}

TEST_F(StoreTest, AnUnreadableRecordIsLeftAloneAndNeverSavedOver) {
    // A record the system will not let us read may hold the player's whole
    // progress: it is not damaged, so it is neither moved nor replaced.
    struct Case {
        const char* what;
        std::function<void()> make;
        bool needsNonRoot;
    };
    const std::vector<Case> cases = {
        {"a link to itself", [this] { fs::create_symlink("myData.json", file(".json")); }, false},
        {"no read permission", [this] {
             writeBytes(file(".json"), R"({"levelsUnlocked":45})");
             fs::permissions(file(".json"), fs::perms::none);
         }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsNonRoot && ::geteuid() == 0) continue;  // root reads anything
        warnings.clear();
        fs::remove_all(dir);
        // Made by hand here, because the obstacle has to be in place before the store exists.
        fs::create_directories(dir);
        c.make();
        FileStore store = make();
        EXPECT_EQ(store.open("myData"), Record{});
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_NE(warnings[0].find("cannot read"), std::string::npos) << warnings[0];
        EXPECT_THROW(store.flush("myData", {{"levelsUnlocked", std::int64_t{2}}}), std::runtime_error);
        // Looks at the name without following it: a plain fs::exists would run into the loop of
        // the link and throw.
        EXPECT_TRUE(fs::exists(fs::symlink_status(file(".json"))));
        EXPECT_FALSE(fs::exists(fs::symlink_status(file(".bad"))));
        std::error_code ec;
        // Gives the owner access again. The error code takes up the failure in the case of the
        // link, which leads to no file whose permissions could change.
        fs::permissions(file(".json"), fs::perms::owner_all, fs::perm_options::add, ec);
    }
}

TEST_F(StoreTest, DamagedFilesAreKeptNewestFirstThreeAtMost) {
    // After round 3 the kept files are 3, 2 and 1, newest first. Round 4 moves them down and drops
    // 1, round 5 drops 2, which leaves 5, 4 and 3.
    for (int round = 1; round <= 5; ++round) {
        FileStore store = make();
        writeBytes(file(".json"), "damaged " + std::to_string(round));
        EXPECT_EQ(store.open("myData"), Record{});
    }
    EXPECT_EQ(readBytes(file(".bad")), "damaged 5");
    EXPECT_EQ(readBytes(file(".bad.1")), "damaged 4");
    EXPECT_EQ(readBytes(file(".bad.2")), "damaged 3");
    EXPECT_FALSE(fs::exists(file(".bad.3")));
    // One warning a round: dropping the oldest copy is not reported separately.
    EXPECT_EQ(warnings.size(), 5u);
}

TEST_F(StoreTest, AKeptDamagedCopyIsNeverLostToSomethingInTheWay) {
    // Something other than a kept file at one of the kept names: the copies
    // already kept stay as they are, and so does the new damaged record,
    // which no save replaces while it cannot be moved aside.
    for (const char* blocked : {".bad", ".bad.1", ".bad.2"}) {
        SCOPED_TRACE(blocked);
        fs::remove_all(dir);
        fs::create_directories(dir);
        warnings.clear();
        std::map<std::string, std::string> kept;
        for (const char* ext : {".bad", ".bad.1", ".bad.2"}) {
            // Fills just the names ahead of the blocked one. With .bad.2 blocked, .bad and .bad.1
            // hold copies, so making room would push .bad.1 onto the folder. No copy may have
            // moved by the time that is found out.
            if (std::string(ext) == blocked) break;
            kept[ext] = std::string("kept as ") + ext;
            writeBytes(file(ext), kept[ext]);
        }
        fs::create_directories(file(blocked));
        writeBytes(file(".json"), "newly damaged");
        FileStore store = make();
        EXPECT_EQ(store.open("myData"), Record{});
        ASSERT_EQ(warnings.size(), 1u);
        // The warning names the very path in the way, so the player knows what to remove.
        EXPECT_NE(warnings[0].find(file(blocked).string() + " is in the way"), std::string::npos) << warnings[0];
        EXPECT_THROW(store.flush("myData", {{"levelsUnlocked", std::int64_t{3}}}), std::system_error);
        EXPECT_EQ(readBytes(file(".json")), "newly damaged");
        for (const auto& [ext, bytes] : kept) EXPECT_EQ(readBytes(file(ext.c_str())), bytes) << ext;
        EXPECT_TRUE(fs::is_directory(file(blocked)));
    }
}

TEST_F(StoreTest, ALockThatCannotBeTakenStopsSavingAndSaysSo) {
    // As with another copy running: this copy cannot know it is alone, so it
    // reads the record, says why, and never saves over it.
    const Record rec{{"levelsUnlocked", std::int64_t{20}}};
    // The temporary store is gone at the end of this statement, before any case puts something at
    // the lock's name.
    make().flush("myData", rec);
    const std::string bytes = readBytes(file(".json"));
    struct Case {
        const char* what;
        std::function<void()> plant;
        // Text expected both in the warning from open() and in the exception from flush().
        const char* said;
    };
    const std::vector<Case> cases = {
        {"a folder", [&] { fs::create_directory(file(".lock")); }, "is a folder"},
        {"a link to a file", [&] {
             writeBytes(root / "elsewhere", "");
             // The target is an ordinary file that could be opened; the link alone is reason to
             // refuse.
             fs::create_symlink(root / "elsewhere", file(".lock"));
         }, "is a symbolic link"},
        {"a dangling link", [&] { fs::create_symlink(root / "nowhere", file(".lock")); }, "is a symbolic link"},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(file(".lock").c_str(), 0644), 0); }, "not a regular file"},
        {"a file we may not open", [&] {
             writeBytes(file(".lock"), "");
             fs::permissions(file(".lock"), fs::perms::none);
         }, "Permission denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (std::string(c.what) == "a file we may not open" && ::geteuid() == 0) continue;  // root opens anything
        // Clears the previous obstacle. For a link this removes the link and leaves its target,
        // which the checks after the loop depend on.
        fs::remove_all(file(".lock"));
        c.plant();
        writeBytes(file(".json.tmp"), "another copy's save in progress");
        warnings.clear();
        FileStore store = make();
        EXPECT_EQ(store.open("myData"), rec);
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_NE(warnings[0].find(c.said), std::string::npos) << warnings[0];
        EXPECT_NE(warnings[0].find("will not be saved"), std::string::npos) << warnings[0];
        EXPECT_TRUE(fs::exists(file(".json.tmp")));  // maybe not ours to clear away
        // Written out instead of EXPECT_THROW because the message is checked too. ADD_FAILURE
        // records a failure without throwing, so it does not end up in the catch below.
        try {
            store.flush("myData", {{"levelsUnlocked", std::int64_t{2}}});
            ADD_FAILURE() << "saved without the lock";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.said), std::string::npos) << e.what();
        }
        EXPECT_EQ(readBytes(file(".json")), bytes);
        fs::remove(file(".json.tmp"));
    }
    fs::remove_all(file(".lock"));
    // Opening the lock through a link could have written to the target or, with the dangling link,
    // created it. Neither may have happened.
    EXPECT_TRUE(fs::exists(root / "elsewhere") && fs::is_empty(root / "elsewhere"));
    EXPECT_FALSE(fs::exists(root / "nowhere"));
}

TEST_F(StoreTest, NothingAtTheTemporaryNameIsWrittenThrough) {
    // Planted after the record was opened: a hard link or a symbolic link to
    // a file outside, a dangling link, a FIFO. Each is replaced by a file of
    // the save's own; what it pointed at is untouched.
    const fs::path outside = root / "outside";
    struct Case {
        const char* what;
        std::function<void()> plant;
    };
    // Opening the temporary name for writing would change the outside file through the first two,
    // create a file through the third, and block on the FIFO with no reader.
    const std::vector<Case> cases = {
        {"a hard link", [&] { fs::create_hard_link(outside, file(".json.tmp")); }},
        {"a link to a file", [&] { fs::create_symlink(outside, file(".json.tmp")); }},
        {"a dangling link", [&] { fs::create_symlink(root / "dangling", file(".json.tmp")); }},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(file(".json.tmp").c_str(), 0644), 0); }},
    };
    // The cases save 3, 4, 5 and 6, so a record left by the case before cannot pass for a new one.
    std::int64_t n = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeBytes(outside, "not the game's");
        FileStore store = make();
        // Comes before the planting because open() clears a leftover temporary file, and flush()
        // would then find nothing in its way.
        store.open("myData");
        c.plant();
        const Record rec{{"levelsUnlocked", ++n}};
        store.flush("myData", rec);
        EXPECT_EQ(make().peek("myData"), rec);
        EXPECT_EQ(readBytes(outside), "not the game's");
        EXPECT_FALSE(fs::exists(root / "dangling"));
        // A dangling link would look absent to a plain fs::exists, so the name itself is checked.
        EXPECT_FALSE(fs::exists(fs::symlink_status(file(".json.tmp"))));
    }
    EXPECT_TRUE(warnings.empty());
}

TEST_F(StoreTest, ASecondCopyOfTheGameReadsTheRecordButNeverSavesOverIt) {
    // Copy A holds the record at 30 in another process; copy B opens it
    // (reads 30), is told, and its saves are refused, so A's later progress
    // is never lost to B's.
    const Record a{{"levelsUnlocked", std::int64_t{30}}};
    make().flush("myData", a);
    {
        // The function runs in the child after release(). A failed expectation there would not
        // reach this process, so the outcome travels as the exit status: 4 for a failed save,
        // distinct from the 3 of a broken pipe.
        OtherCopy copyA(dir, [](FileStore& store) {
            try {
                store.flush("myData", {{"levelsUnlocked", std::int64_t{45}}});
            } catch (...) {
                return 4;
            }
            return 0;
        });
        writeBytes(file(".json.tmp"), "copy A's save in progress");
        FileStore second = make();
        EXPECT_EQ(second.open("myData"), a);
        EXPECT_TRUE(fs::exists(file(".json.tmp")));  // not B's to clear away
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_NE(warnings[0].find("another copy"), std::string::npos) << warnings[0];
        EXPECT_THROW(second.flush("myData", {{"levelsUnlocked", std::int64_t{31}}}), std::runtime_error);
        // When this returns, copy A has saved 45 and exited.
        EXPECT_EQ(copyA.release(), 0);
        EXPECT_EQ(make().peek("myData"), (Record{{"levelsUnlocked", std::int64_t{45}}}));
        // Still refused though copy A is gone: this store read 30 before A saved 45, so its 31
        // would wipe out the later progress. A store that was shut out at open stays unable to
        // save.
        EXPECT_THROW(second.flush("myData", {{"levelsUnlocked", std::int64_t{31}}}), std::runtime_error);
    }
    // With both gone the record is free again.
    FileStore next = make();
    EXPECT_EQ(next.open("myData"), (Record{{"levelsUnlocked", std::int64_t{45}}}));
    next.flush("myData", {{"levelsUnlocked", std::int64_t{46}}});
    // Still the one from the second copy: the new store got the record without complaint.
    EXPECT_EQ(warnings.size(), 1u);
}

}  // namespace

// The folder the game keeps its records in (by the XDG rules), and the move
// from the folders earlier builds used: latchkey/ (where an install into
// ~/.local puts the assets) and latchkey/latchkey/ (the name doubled).
class DataFolder : public ::testing::Test {
protected:
    lk::TempDir tmp{"lk-xdg-"};
    fs::path home = tmp.path() / "home";
    fs::path data = home / ".local" / "share";
    std::vector<std::string> said;
    // An optional, so that a variable that was unset is restored as unset and not as empty.
    std::map<std::string, std::optional<std::string>> saved;
    // The variables belong to the whole process. Their old values are noted first, then HOME
    // points into the temporary folder, so that the player's real records are out of reach.
    void SetUp() override {
        for (const char* v : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "HOME"}) {
            const char* x = std::getenv(v);
            saved[v] = x ? std::optional<std::string>(x) : std::nullopt;
        }
        fs::create_directories(data);
        setEnv("HOME", home.c_str());
        setEnv("XDG_DATA_HOME", nullptr);
    }
    void TearDown() override {
        for (auto& [v, x] : saved) setEnv(v.c_str(), x ? x->c_str() : nullptr);
    }
    // A null value removes the variable, while "" leaves it set but empty; the tests need both.
    static void setEnv(const char* var, const char* value) {
        if (value) ::setenv(var, value, 1);
        else ::unsetenv(var);
    }
    fs::path dataDir() {
        return lk::defaultDataDir([this](const std::string& line) { said.push_back(line); });
    }
};

TEST_F(DataFolder, FollowsTheXdgRulesAndSaysWhatItPassesOver) {
    // 5001 characters. It must outlive the cases, which keep a bare pointer to its text.
    const std::string tooLong = "/" + std::string(5000, 'x');
    struct Case {
        const char* what;
        const char* xdg;
        const char* home;
        // An empty path means that there is no folder to save in, the name that FileStore treats
        // as nowhere.
        fs::path want;
        const char* said;  // nullptr: nothing
    };
    const std::vector<Case> cases = {
        {"XDG_DATA_HOME", "/somewhere/data", "/h", "/somewhere/data/latchkey-progress", nullptr},
        {"unset XDG_DATA_HOME", nullptr, "/h", "/h/.local/share/latchkey-progress", nullptr},
        {"empty XDG_DATA_HOME", "", "/h", "/h/.local/share/latchkey-progress", nullptr},
        {"relative XDG_DATA_HOME", "rel/data", "/h", "/h/.local/share/latchkey-progress",
         "XDG_DATA_HOME (rel/data) is not an absolute path"},
        {"over-long XDG_DATA_HOME", tooLong.c_str(), "/h", "/h/.local/share/latchkey-progress",
         "XDG_DATA_HOME is too long"},
        {"relative HOME", nullptr, "h", {}, "HOME (h) is not an absolute path"},
        {"empty HOME", nullptr, "", {}, "progress will not be saved"},
        {"no HOME", nullptr, nullptr, {}, "progress will not be saved"},
    };
    // Nothing may be made in the folder the game was started from.
    const fs::path start = tmp.path() / "start";
    fs::create_directories(start);
    const fs::path was = fs::current_path();
    // A relative setting that was used by mistake would create its folders here, where the check
    // at the end finds them.
    fs::current_path(start);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        said.clear();
        setEnv("XDG_DATA_HOME", c.xdg);
        setEnv("HOME", c.home);
        EXPECT_EQ(dataDir(), c.want);
        if (c.said) {
            ASSERT_FALSE(said.empty());
            // The reason is looked for in the first line and, when no folder is left, the outcome
            // in the last. These may be the same line.
            EXPECT_NE(said[0].find(c.said), std::string::npos) << said[0];
        } else {
            EXPECT_TRUE(said.empty()) << said[0];
        }
        if (c.want.empty()) {
            EXPECT_NE(said.back().find("will not be saved"), std::string::npos) << said.back();
        }
    }
    // The cache follows the same rules.
    said.clear();
    setEnv("HOME", "/h");
    setEnv("XDG_CACHE_HOME", "cache");
    EXPECT_EQ(lk::xdgBaseDir("XDG_CACHE_HOME", ".cache", [this](const std::string& l) { said.push_back(l); }),
              "/h/.cache");
    // Compares the whole list, so the fallback to $HOME/.cache brings exactly one message.
    EXPECT_EQ(said, std::vector<std::string>{"XDG_CACHE_HOME (cache) is not an absolute path; it is ignored"});
    fs::current_path(was);
    EXPECT_TRUE(fs::is_empty(start));
}

TEST_F(DataFolder, EarlierRecordsMoveOnceAndNothingElseDoes) {
    for (const fs::path& earlier : {data / "latchkey", data / "latchkey" / "latchkey"}) {
        SCOPED_TRACE(earlier.string());
        // Starts each round from nothing. In the first round the record lies among the assets, in
        // the second one folder deeper.
        fs::remove_all(data);
        // The assets of a game installed into ~/.local share the first folder.
        fs::create_directories(data / "latchkey" / "sounds");
        // A .json file in a subfolder that is no record: the move must not pick it up by its
        // ending.
        writeBytes(data / "latchkey" / "sounds" / "effects.json", "{}");
        writeBytes(data / "latchkey" / "icon.svg", "<svg/>");
        fs::create_directories(earlier);
        writeBytes(earlier / "myData.json", R"({"levelsUnlocked":12})");
        writeBytes(earlier / "myData.bad", "kept for a human");
        writeBytes(earlier / "myData.lock", "");
        said.clear();

        const fs::path dir = dataDir();
        EXPECT_EQ(dir, data / "latchkey-progress");
        EXPECT_EQ(readBytes(dir / "myData.json"), R"({"levelsUnlocked":12})");
        EXPECT_EQ(readBytes(dir / "myData.bad"), "kept for a human");
        EXPECT_FALSE(fs::exists(earlier / "myData.json"));
        // The lock file does not stay behind in the earlier folder once the record has left it.
        EXPECT_FALSE(fs::exists(earlier / "myData.lock"));
        EXPECT_EQ(readBytes(data / "latchkey" / "sounds" / "effects.json"), "{}");
        EXPECT_EQ(readBytes(data / "latchkey" / "icon.svg"), "<svg/>");
        EXPECT_TRUE(said.empty());

        // Played on and saved: the next start changes nothing.
        FileStore store(dir);
        // at() throws if the key is missing and get() if the value is no integer, so the moved
        // record is checked for its type as well.
        EXPECT_EQ(std::get<std::int64_t>(store.open("myData").at("levelsUnlocked")), 12);
        store.flush("myData", Record{{"levelsUnlocked", std::int64_t(13)}});
        EXPECT_EQ(dataDir(), dir);
        EXPECT_EQ(std::get<std::int64_t>(store.peek("myData")->at("levelsUnlocked")), 13);
        EXPECT_TRUE(said.empty());

        // To start again, the player removes that folder: the assets stay.
        fs::remove_all(dir);
        // The record was moved and not copied, so no earlier one is left to bring back, and the
        // next open starts empty.
        EXPECT_EQ(dataDir(), dir);
        EXPECT_TRUE(fs::exists(data / "latchkey" / "sounds" / "effects.json"));
        EXPECT_EQ(FileStore(dir).open("myData"), Record{});
    }
}

TEST_F(DataFolder, AnEarlierRecordNeverReplacesTheCurrentOne) {
    fs::create_directories(data / "latchkey" / "latchkey");
    fs::create_directories(data / "latchkey-progress");
    writeBytes(data / "latchkey" / "latchkey" / "myData.json", R"({"levelsUnlocked":5})");
    writeBytes(data / "latchkey" / "myData.json", R"({"levelsUnlocked":30})");
    writeBytes(data / "latchkey-progress" / "myData.json", R"({"levelsUnlocked":40})");
    const fs::path dir = dataDir();
    EXPECT_EQ(readBytes(dir / "myData.json"), R"({"levelsUnlocked":40})");
    EXPECT_EQ(readBytes(data / "latchkey" / "myData.json"), R"({"levelsUnlocked":30})");  // kept, not lost
    EXPECT_EQ(readBytes(data / "latchkey" / "latchkey" / "myData.json"), R"({"levelsUnlocked":5})");
    // One line for each of the two earlier records that stay where they are.
    ASSERT_EQ(said.size(), 2u);
    EXPECT_NE(said[0].find("stays where it is"), std::string::npos) << said[0];
}

TEST_F(DataFolder, ARecordAnEarlierCopyStillHoldsStaysUntilItIsFree) {
    const fs::path earlier = data / "latchkey";
    fs::create_directories(earlier);
    writeBytes(earlier / "myData.json", R"({"levelsUnlocked":9})");
    // Holds the record in the earlier folder from another process until release().
    OtherCopy playing(earlier);  // an earlier build
    const fs::path dir = dataDir();
    EXPECT_TRUE(fs::exists(earlier / "myData.json"));
    EXPECT_FALSE(fs::exists(dir / "myData.json"));
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find("another copy"), std::string::npos) << said[0];
    EXPECT_EQ(playing.release(), 0);
    // The move is tried again on the next call. The first one left the record where it was and
    // still returned the new folder.
    EXPECT_EQ(dataDir(), dir);
    EXPECT_EQ(readBytes(dir / "myData.json"), R"({"levelsUnlocked":9})");
}
