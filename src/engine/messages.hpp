// What the game says on its standard error: one line for each fact, every
// line beginning "latchkey: ".
#pragma once

#include <string>

namespace lk {

// Writes "latchkey: " + `line` on stderr.
void say(const std::string& line);
// As say(), unless `fact` was part of a line already said (a save that fails
// for the reason already given when the record was opened, a link that
// nothing can open, asked for again): one fact is told once.
void sayOnce(const std::string& line, const std::string& fact);
// Forgets what was said (for tests that start the game more than once).
void forgetSaid();

}  // namespace lk
