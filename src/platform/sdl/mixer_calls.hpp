// What the sound calls in SDL's mixer, in one table: the desktop opens the
// mixer when it opens the audio device (see engine/shared_library.hpp), other
// builds link it.
#pragma once

#include <SDL_mixer.h>

namespace lk {

#define LK_MIXER_CALLS(X)   \
    X(Mix_OpenAudioDevice)  \
    X(Mix_QuerySpec)        \
    X(Mix_CloseAudio)       \
    X(Mix_AllocateChannels) \
    X(Mix_ReserveChannels)  \
    X(Mix_ChannelFinished)  \
    X(Mix_QuickLoad_RAW)    \
    X(Mix_FreeChunk)        \
    X(Mix_PlayChannel)      \
    X(Mix_HaltChannel)      \
    X(Mix_Playing)          \
    X(Mix_Volume)

struct MixerCalls {
#define LK_MIXER_CALL(f) decltype(&::f) f = nullptr;
    LK_MIXER_CALLS(LK_MIXER_CALL)
#undef LK_MIXER_CALL
};

// The table, filled on the first call (others wait); throws LibraryError
// while the mixer cannot be loaded.
const MixerCalls& mixerCalls();

}  // namespace lk
