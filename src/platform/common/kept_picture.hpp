// A picture kept in the raster cache between runs: a piece's pixels at one
// scale, as the renderer uploads them. The file holds a short header (a
// mark, the size, the padding, a checksum of the pixels) and the pixels.
// What is read back is checked against what the piece needs and against
// its checksum, so a damaged or planted file is never shown.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace lk {

struct KeptPicture {
    int w = 0, h = 0, pad = 0;
    std::vector<std::uint32_t> px;  // straight alpha, row after row
};

// The largest picture kept (and so read back): larger ones are drawn each time.
inline constexpr std::size_t kMaxKeptPictureBytes = std::size_t(64) << 20;
inline constexpr std::size_t kKeptPictureHeaderBytes = 20;

// The bytes of a kept picture's header for these pixels.
std::string keptPictureHeader(int w, int h, int pad, const std::vector<std::uint32_t>& px);

// Writes the picture at `file`, whole or not at all. False when it could
// not, or when the picture is too large to keep.
bool writeKeptPicture(const std::string& file, const std::vector<std::uint32_t>& px, int w, int h, int pad);

// Reads the picture at `file` when it is a kept picture of exactly `w` x `h`
// pixels and `pad` with its pixels undamaged, and marks it as just used.
// Anything else found at that name (a damaged or foreign file, a pipe, a
// folder, a device) is left unread and removed, so it is drawn afresh and
// kept again. False when nothing usable was there.
bool readKeptPicture(const std::string& file, int w, int h, int pad, KeptPicture& out);

}  // namespace lk
