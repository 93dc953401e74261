#include "engine/svg_calls.hpp"

#if LK_RUNTIME_SVG

#include "engine/shared_library.hpp"

namespace lk {

// librsvg 2's soname; cairo's and GLib's functions are found through it, as
// it needs them.
LK_DEFINE_CALLS(SvgCalls, svgCalls, LK_SVG_CALLS, "librsvg-2.so.2")

}  // namespace lk

#endif
