// The rest of the machine on the desktop (and on Android through SDL): links
// open in the system browser or store, the screen saver is held off while the
// game asks to stay awake, and the back key's system action can be trapped.
#pragma once

#include <string>

#include "engine/platform.hpp"

namespace lk {

class SdlDevice : public Device {
public:
    // Leaves the screen saver to the system until the game asks otherwise.
    SdlDevice();
    std::string cpuArchitecture() const override;
    void setKeepAwake(bool on) override;
    void openLink(const std::string& url) override;
    void setConsumeBackKey(bool on) override;

    bool keepAwake() const { return keepAwake_; }
    // Whether the back key reaches the game instead of leaving the application.
    bool consumesBackKey() const { return consumeBack_; }

private:
    bool keepAwake_ = false, consumeBack_ = false;
};

}  // namespace lk
