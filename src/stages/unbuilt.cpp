#include "stages/level.hpp"

namespace lk {

// Levels that still play as plain kit rooms, whose door opens on the first
// press. A room's own file takes its code off this list (one code a line).
const std::vector<int>& unbuiltLevels() {
    static const std::vector<int> v = {
    };
    return v;
}

}  // namespace lk
