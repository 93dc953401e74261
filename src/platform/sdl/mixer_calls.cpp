#include "platform/sdl/mixer_calls.hpp"

#include "engine/shared_library.hpp"

namespace lk {

LK_DEFINE_CALLS(MixerCalls, mixerCalls, LK_MIXER_CALLS, "libSDL2_mixer-2.0.so.0")  // SDL_mixer 2's soname

}  // namespace lk
