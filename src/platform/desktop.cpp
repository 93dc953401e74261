/*
 * Prints a notice to stderr and returns 1, ignoring its options.
 */
#include "platform/desktop.hpp"

#include <cstdio>

namespace lk {

int runDesktop(const DesktopOptions&) {
    std::fprintf(stderr, "latchkey: the desktop window is not built yet; use --script or --screenshot\n");
    return 1;
}

}  // namespace lk
