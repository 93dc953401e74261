// What a room needs of the game around it. The shell implements this; the
// rooms see nothing else of it, so they build and test without the shell.
#pragma once

#include <string>

#include "engine/engine.hpp"

namespace lk {

class StageHost {
public:
    virtual ~StageHost() = default;
    virtual Engine& engine() = 0;

    // ---- progress --------------------------------------------------------
    // The number of stage buttons that are live (2 when only stage 1 is open).
    virtual int unlocked() const = 0;
    // Raises the unlocked count to `n` if it is lower; never lowers it.
    virtual void unlockUpTo(int n) = 0;
    // Writes the progress record to storage.
    virtual void flushRecord() = 0;

    // ---- sound -----------------------------------------------------------
    // Plays an effect once with the current effects volume.
    virtual void fx(const std::string& name) = 0;
    // The locked-door sound, only while the locked-door guard is free.
    virtual void lockedSound() = 0;
    virtual bool guardFree() const = 0;
    // Stops whatever the effects channel is playing.
    virtual void stopFxChannel() = 0;

    // ---- adverts ---------------------------------------------------------
    virtual void watchVideo() = 0;
};

}  // namespace lk
