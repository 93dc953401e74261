// The level template must keep compiling as it is: a new room starts as a
// copy of it. Its level code comes from the copy's file name.
#include <gtest/gtest.h>

#include "stages/levels/TEMPLATE.cpp.in"

TEST(LevelTemplate, TakesItsCodeFromTheFileName) {
    struct Case {
        const char* path;
        int code;
    };
    const Case cases[] = {
        {"CH8.cpp", 8},
        {"/work/src/stages/levels/CH71.cpp", 71},
        {"src\\stages\\levels\\CH12.cpp", 12},
        {"/a/CH12/levels/CH3.cpp", 3},
        {"TEMPLATE.cpp.in", 0},
        {"/levels/CH.cpp", 0},
        {"/levels/CH8.cpp.in", 0},
        {"/levels/OCH8.cpp", 0},
        {"/levels/ch8.cpp", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(lk::codeFromFileName(c.path), c.code) << c.path;
    // The template itself is no level.
    EXPECT_EQ(lk::kCode, 0);
}
