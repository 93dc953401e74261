#include "platform/sdl/recorder.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <stdexcept>

namespace lk {

SessionRecorder::~SessionRecorder() {
    if (out_) std::fclose(out_);
}

bool SessionRecorder::open(const std::string& path, std::string& error, std::function<void(const std::string&)> say) {
    path_ = path;
    say_ = std::move(say);
    // A regular file only: opened without blocking, so a FIFO with no reader
    // is refused at once rather than hang before the first frame, and a
    // device (one that swallows everything, or is always full) is no place
    // for a recording.
    const std::string notRegular = "cannot record to " + path + ": not a regular file";
    struct stat st {};
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644);
    if (fd < 0) {
        const int err = errno;
        error = ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) ? notRegular
                                                                        : "cannot write " + path + ": " + std::strerror(err);
        return false;
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        error = notRegular;
        return false;
    }
    if (::ftruncate(fd, 0) != 0 || ::fcntl(fd, F_SETFL, 0) != 0 || !(out_ = ::fdopen(fd, "w"))) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        ::close(fd);
        return false;
    }
    written_ = e_.updates();
    return true;
}

void SessionRecorder::fail(int err) {
    // Said once, at once; the session plays on, unrecorded, and the exit
    // status tells.
    std::fclose(out_);
    out_ = nullptr;
    failed_ = "recording to " + path_ + " failed: " + std::strerror(err) + "; the rest of the session is not recorded";
    if (say_) say_(failed_);
}

std::string SessionRecorder::number(double v) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// Nothing is escaped, so the text must not hold a double quote itself; typeText() splits its text
// for that reason.
std::string SessionRecorder::quoted(const std::string& text) { return "\"" + text + "\""; }

void SessionRecorder::write(const std::string& line) {
    if (!out_) return;
    // A script's tick takes at most an hour of updates; a longer pause is
    // written as several.
    constexpr std::uint64_t kLongestTick = 3600 * 30;
    for (std::uint64_t n = e_.updates() - written_; n > 0; n -= std::min(n, kLongestTick))
        if (std::fprintf(out_, "tick %llu\n", static_cast<unsigned long long>(std::min(n, kLongestTick))) < 0)
            return fail(errno ? errno : EIO);
    written_ = e_.updates();
    errno = 0;
    if (std::fputs(line.c_str(), out_) < 0 || std::fputc('\n', out_) == EOF || std::fflush(out_) != 0)
        fail(errno ? errno : EIO);
}

// Without a starting record neither store lines nor a restart are written.
void SessionRecorder::begin(const std::optional<Record>& start, const std::string& args) {
    if (!out_) return;
    if (!args.empty()) write("# args: " + args);
    write("# A session played on the desktop, recorded by latchkey --record.");
    if (!start || start->empty()) return;
    for (const auto& [key, value] : *start) {
        if (auto i = std::get_if<std::int64_t>(&value)) write("store " + key + " int " + std::to_string(*i));
        else if (auto d = std::get_if<double>(&value)) write("store " + key + " number " + number(*d));
        else write("store " + key + " text " + quoted(std::get<std::string>(value)));
    }
    write("restart");
    written_ = e_.updates();
}

void SessionRecorder::fingerDown(Pt p) {
    write("down " + number(p.x) + " " + number(p.y));
    e_.fingerDown(p);
}

void SessionRecorder::fingerUp(Pt p) {
    write("up " + number(p.x) + " " + number(p.y));
    e_.fingerUp(p);
}

void SessionRecorder::fingerMove(Pt p) {
    write("move " + number(p.x) + " " + number(p.y));
    e_.fingerMove(p);
}

void SessionRecorder::fingerLeave() {
    write("leave");
    e_.fingerLeave();
}

void SessionRecorder::fingerEnter(Pt p) {
    write("enter " + number(p.x) + " " + number(p.y));
    e_.fingerEnter(p);
}

void SessionRecorder::zoom(Pt c, double f) {
    // The factor is written twice because the engine's zoom takes two, and here they are equal.
    write("zoom " + number(c.x) + " " + number(c.y) + " " + number(f) + " " + number(f));
    e_.zoom(c, f, f);
}

bool SessionRecorder::key(const std::string& name) {
    write("key " + name);
    return e_.key(name);
}

void SessionRecorder::typeText(const std::string& text) {
    // Scripts quote their text, so a double quote cannot be written in one.
    size_t from = 0;
    // Typing a"b writes a, then a remark, then b. A quote at the very end leaves `from` equal to
    // the size, where substr still gives an empty piece and the loop ends.
    while (from <= text.size()) {
        size_t q = text.find('"', from);
        std::string piece = text.substr(from, q == std::string::npos ? std::string::npos : q - from);
        if (!piece.empty()) write("type " + quoted(piece));
        if (q == std::string::npos) break;
        write("# a double quote was typed here (a script cannot type one)");
        from = q + 1;
    }
    // The engine gets the whole text in one call, quotes included.
    e_.typeText(text);
}

void SessionRecorder::eraseChar() {
    write("erase");
    e_.eraseChar();
}

void SessionRecorder::activate() {
    write("activate");
    e_.activate();
}

void SessionRecorder::deactivate() {
    write("deactivate");
    e_.deactivate();
}

void SessionRecorder::accelReading(GameTime t, double x, double y, double z) {
    // Also when it falls on the update just run: what is due at that very
    // moment runs before the reading, here and in the replay.
    write("advance " + std::to_string(std::max<GameTime>(0, t - e_.now())));
    e_.advanceTime(t);
    write("accel " + number(x) + " " + number(y) + " " + number(z));
    e_.accelReading(x, y, z);
}

void SessionRecorder::finish(const std::string& screen, int unlocked) {
    if (!out_) return;
    if (!screen.empty()) write("expect screen " + screen);
    write("expect unlocked " + std::to_string(unlocked));
    if (!out_) return;
    errno = 0;
    if (std::fclose(out_) != 0) {
        out_ = nullptr;
        // (fail() closes, and there is nothing left to close.)
        failed_ = "recording to " + path_ + " failed: " + std::strerror(errno ? errno : EIO);
        if (say_) say_(failed_);
        return;
    }
    out_ = nullptr;
}

// ---- sound on the game clock -------------------------------------------------------------

ChannelId GameClockAudio::playEffect(const std::string& name, double volume) {
    ChannelId id = 0;
    try {
        id = clock_.playEffect(name, volume);
    } catch (const std::invalid_argument&) {
        // `real` reports the unknown name; the game plays on without it.
    }
    ChannelId heard = real_.playEffect(name, volume);
    // Paired only when both players gave a channel. If the real one gave 0, the game still gets
    // the clock's channel and its completion, so play does not depend on the device.
    if (id && heard) heard_[id] = heard;
    return id;
}

void GameClockAudio::setChannelVolume(ChannelId ch, double volume) {
    clock_.setChannelVolume(ch, volume);
    // The game knows only the clock's channel numbers, so they are translated before the real
    // player is called.
    if (auto it = heard_.find(ch); it != heard_.end()) real_.setChannelVolume(it->second, volume);
}

void GameClockAudio::stopChannel(ChannelId ch) {
    clock_.stopChannel(ch);
    if (auto it = heard_.find(ch); it != heard_.end()) {
        real_.stopChannel(it->second);
        heard_.erase(it);
    }
}

std::vector<ChannelId> GameClockAudio::takeCompleted(double nowMs) {
    // Collected only to be dropped; the game is told of the clock's completions alone.
    real_.takeCompleted(nowMs);  // the device's own word is not waited for
    std::vector<ChannelId> done = clock_.takeCompleted(nowMs);
    // From here on the finished channel no longer leads to the real one. A sound the device is
    // still playing is not stopped but left to run out.
    for (ChannelId id : done) heard_.erase(id);
    return done;
}

}  // namespace lk
