// Writes every synthesised sound to a WAV file, for listening and for
// measuring with the usual audio tools (docs/sound.md):
//   render-sounds OUTDIR [ASSETDIR]
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/common/synth.hpp"

namespace {

// Writes each effect of the sound bank, then the music, as a 16-bit PCM WAV file, with put16 and
// put32 emitting the low byte first as WAV requires, whatever the machine's byte order.
void put32(std::ofstream& f, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) f.put(static_cast<char>(v >> (8 * i)));
}
void put16(std::ofstream& f, std::uint16_t v) {
    f.put(static_cast<char>(v));
    f.put(static_cast<char>(v >> 8));
}

void writeWav(const std::filesystem::path& path, const lk::Pcm& p) {
    std::ofstream f(path, std::ios::binary);
    const std::uint32_t bytes = static_cast<std::uint32_t>(p.samples.size() * 2);
    f.write("RIFF", 4);
    // The RIFF size leaves out the 8 bytes up to here: 4 for WAVE, 24 for the fmt chunk and 8 for
    // the data header make 36, then come the samples.
    put32(f, 36 + bytes);
    f.write("WAVEfmt ", 8);
    put32(f, 16);
    put16(f, 1);
    put16(f, static_cast<std::uint16_t>(p.channels));
    put32(f, static_cast<std::uint32_t>(p.rate));
    // Bytes per second: 44100 Hz in stereo gives 44100 * 2 * 2 = 176400, and the next field 4
    // bytes per frame.
    put32(f, static_cast<std::uint32_t>(p.rate * p.channels * 2));
    put16(f, static_cast<std::uint16_t>(p.channels * 2));
    put16(f, 16);
    f.write("data", 4);
    put32(f, bytes);
    for (std::int16_t s : p.samples) put16(f, static_cast<std::uint16_t>(s));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: render-sounds OUTDIR [ASSETDIR]\n");
        return 2;
    }
    std::filesystem::path out = argv[1];
    // An ofstream does not create directories, so this must come before the first writeWav.
    std::filesystem::create_directories(out);
    lk::SoundBank bank;
    bank.load(argc > 2 ? argv[2] : LK_ASSET_DIR);
    for (const std::string& name : bank.effectNames()) writeWav(out / (name + ".wav"), bank.effect(name));
    writeWav(out / (bank.musicName() + ".wav"), bank.music());
    std::printf("%zu effects and the music written to %s\n", bank.effectNames().size(), out.c_str());
    return 0;
}
