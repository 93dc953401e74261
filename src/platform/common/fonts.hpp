// The typefaces the game ships under assets/fonts: every text it draws uses
// them, the text fields (SDL_ttf) and the text inside the artwork (librsvg,
// through fontconfig), whatever fonts the machine has.
#pragma once

#include <string>

#include "engine/assets.hpp"

typedef struct _TTF_Font TTF_Font;

namespace lk {

// Reads every shipped face through `assets`, checks that it opens as a font,
// and adds the shipped folder to the fonts the artwork's text is set in.
// Throws AssetError naming a face that cannot be loaded. Once per process:
// later calls do nothing.
void loadFonts(const Assets& assets);

// A new font of the shipped regular or bold face at `px` pixels, for the
// caller to close; nullptr before loadFonts().
TTF_Font* openFont(int px, bool bold);

}  // namespace lk
