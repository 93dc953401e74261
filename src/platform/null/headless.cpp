/*
 * Names the processor family the build targets and supplies advert objects that do nothing.
 */
#include "platform/null/headless.hpp"

namespace lk {

// Decided by the preprocessor, so it describes the build target; 32-bit and 64-bit ARM both give
// "ARM".
std::string buildArchitecture() {
#if defined(__arm__) || defined(__aarch64__)
    return "ARM";
#elif defined(__x86_64__)
    return "x86_64";
#elif defined(__i386__)
    return "x86";
#else
    return "unknown";
#endif
}

namespace {

// Drops the loaded handler without calling it and reports zero sizes, so code that waits for a
// banner simply keeps waiting.
class SilentBanner : public Banner {
public:
    void load() override {}
    void onLoaded(std::function<void()>) override {}
    int width() const override { return 0; }
    int height() const override { return 0; }
    int creativeWidth() const override { return 0; }
    void setWidth(int) override {}
    void setX(int) override {}
    void setY(int) override {}
    void show() override {}
};

}  // namespace

std::unique_ptr<Banner> NullAds::createBanner(const std::string&) { return std::make_unique<SilentBanner>(); }
std::unique_ptr<VideoAds> NullAds::createVideo() { return std::make_unique<NoVideo>(); }

}  // namespace lk
