#include "app/options/options.hpp"

#include <algorithm>

#include "app/game.hpp"
#include "stages/level.hpp"

namespace lk {

namespace {
const char* kOwner = "options";
}

// The list is built on the first call and kept until the program ends, so callers may hold on to
// the reference.
const std::vector<std::string>& soundEffects() {
    static const std::vector<std::string> names = {
        "uksAvaneb", "uksKinni", "collectItem", "puzzleVahetus", "poss",   "negative", "kromps", "beep",
        "swis",      "slide",    "slideMaal",   "swoosh",        "shatter", "safeDoor", "kirstLahti",
        "cracker",   "winning",  "varin",       "ticker",        "smok",   "ringring", "power",  "maas",
        "kuku",      "knok",     "glassHit",    "ele",           "drill",  "chops",    "bounce"};
    return names;
}

OptionsPanel::OptionsPanel(Game& g) : g_(g), e_(g.engine()) {}

Obj& OptionsPanel::o(const std::string& n) { return e_.obj(n); }

void OptionsPanel::prepare() {
    // Everything the panel and the options button need must be in the artwork.
    static const char* kChildren[] = {"mySoundButton", "mySoundFX", "howTo", "boxOfHelp", "backster", "klose",
                                      "goTo", "levInside", "uusGoTo", "tausts", "moreGamesBut"};
    for (auto* c : kChildren) o(std::string("valikud.") + c);
    // The sound buttons are asked for again with two states, because toggleSound() and togFX()
    // show state 1 for on and state 2 for off.
    e_.obj("valikud.mySoundButton", 2);
    e_.obj("valikud.mySoundFX", 2);
    o("optionsBut").visible = false;
    o("valikud.uusGoTo").visible = false;
    o("valikud.boxOfHelp").visible = false;
    o("valikud.backster").visible = false;
    // The panel is put away by position, not by visibility; opp() compares y with exactly this
    // value.
    o("valikud").y = kHiddenY;
}

void OptionsPanel::startSound() {
    soundOn = true;
    FXOn = true;
    // Zero means no effects channel, the same value fx() stores when an effect could not start.
    myFXChan = 0;
    e_.audio().playMusic("TitleMusic", 1000);
    e_.audio().setMusicVolume(musicVolume);
}

void OptionsPanel::attachHandlers() {
    auto press = [&](const std::string& obj, const std::string& name, void (OptionsPanel::*fn)()) {
        e_.on(kOwner, name, &o(obj), Ev::Down, [this, fn](Event&) { (this->*fn)(); });
    };
    press("optionsBut", "opp", &OptionsPanel::opp);
    press("valikud.klose", "opp", &OptionsPanel::opp);
    press("valikud.howTo", "how", &OptionsPanel::how);
    press("valikud.backster", "tagasiHowTost", &OptionsPanel::tagasiHowTost);
    press("valikud.goTo", "backToHome", &OptionsPanel::backToHome);
    press("valikud.levInside", "backLevel", &OptionsPanel::backLevel);
    press("valikud.mySoundButton", "toggleSound", &OptionsPanel::toggleSound);
    press("valikud.mySoundFX", "togFX", &OptionsPanel::togFX);
    // The guard starts from the fresh effects channel: nothing sounds, so free.
    gPosition = 0;
    e_.on(kOwner, "moreGames", &o("valikud.moreGamesBut"), Ev::Down, [this](Event&) { g_.openLink("developer"); });
    // A keyboard's mute key (M on the desktop) works the two switches.
    e_.on(kOwner, "muteKey", &e_.root(), Ev::Key, [this](Event& ev) {
        if (ev.key == "mute") muteKey();
    });
}

void OptionsPanel::muteKey() {
    // Whatever sounds goes quiet; when nothing does, both come back.
    if (soundOn || FXOn) {
        if (soundOn) toggleSound();
        if (FXOn) togFX();
    } else {
        toggleSound();
        togFX();
    }
}

void OptionsPanel::registerAppHandlers() {
    e_.onActivate([this] { handleActivate(); });
    e_.onDeactivate([this] { handleDeactivate(); });
    e_.on("app", "handleKeys", &e_.root(), Ev::Key, [this](Event& ev) { handleKeys(ev); });
    g_.platform().device.setConsumeBackKey(true);
}

void OptionsPanel::fx(const std::string& name) {
    // An effect is requested even while effects are off, with volume 0, so the channel bookkeeping
    // runs the same way either way.
    SoundChannel* ch = e_.playEffect(name, myFXTransform);
    myFXChan = ch ? ch->id : 0;
}

void OptionsPanel::lockedSound() {
    if (gPosition != 0) return;
    // The guard is taken before the sound starts and given back by its completion, by
    // stopFxChannel(), or at once when no channel came of it. Further presses until then return at
    // the first line.
    gPosition = 1;
    fx("uksKinni");
    // Kept apart from myFXChan, because the next fx() overwrites that one while the locked sound
    // may still be playing.
    guardChan_ = myFXChan;
    SoundChannel* ch = e_.channel(guardChan_);
    if (!ch) {  // the sound could not start: nothing will complete, so do not hold the guard
        gPosition = 0;
        return;
    }
    e_.on(kOwner, "guardRelease", ch, Ev::SoundDone, [this, ch](Event&) {
        gPosition = 0;
        guardChan_ = 0;
        e_.off("guardRelease", ch, Ev::SoundDone);
    });
}

void OptionsPanel::stopFxChannel() {
    // Only the effect started last is stopped. If another effect began after the locked sound, the
    // channels differ and the guard stays held until the locked sound completes.
    if (SoundChannel* ch = e_.channel(myFXChan)) {
        // A stopped sound never completes, so a guard it holds is freed here.
        if (myFXChan == guardChan_) {
            gPosition = 0;
            guardChan_ = 0;
        }
        e_.stopChannel(ch);
    }
}

void OptionsPanel::opp() {
    Obj& v = o("valikud");
    // Comparing doubles for equality works because the panel is set to just these two constants:
    // -160 becomes 263 and back. At any other height a press does nothing.
    if (v.y == kHiddenY) v.y = kShownY;
    else if (v.y == kShownY) v.y = kHiddenY;
}

void OptionsPanel::oppt() {
    // The title panel's visibility doubles as the test for the menu layout being closed. It is
    // hidden further down, so a second call stops here and does not attach the tagasi handler
    // again.
    if (!o("titlePanel").visible) return;
    o("exclusiveOffer1").visible = false;
    o("passField").visible = false;
    o("valikud.levInside").visible = false;
    o("optButton").visible = false;
    o("levButton").visible = false;
    e_.on("menu", "tagasi", &o("valikud.uusGoTo"), Ev::Down, [this](Event&) { tagasi(); });
    o("valikud.uusGoTo").visible = true;
    o("valikud.goTo").visible = false;
    o("valikud.klose").visible = false;
    o("valikud.tausts").visible = false;
    o("titlePanel").visible = false;
    o("valikud").y = kShownY;
}

void OptionsPanel::tagasi() {
    // An exit animation that was still playing can carry the player from the
    // menu into a room with the panel open like this; there only the panel's
    // own controls are put back.
    for (const char* menuObj : {"exclusiveOffer1", "passField", "optButton", "levButton"})
        if (Obj* m = e_.find(menuObj); m && e_.screenNumber() == kMenuScreen) m->visible = true;
    o("valikud.levInside").visible = true;
    o("valikud.uusGoTo").visible = false;
    o("valikud.goTo").visible = true;
    o("valikud.klose").visible = true;
    o("valikud.tausts").visible = true;
    if (Obj* m = e_.find("titlePanel"); m && e_.screenNumber() == kMenuScreen) m->visible = true;
    o("valikud").y = kHiddenY;
    // Pairs with the handler oppt() attaches at each opening.
    e_.off("tagasi", &o("valikud.uusGoTo"), Ev::Down);
}

namespace {

// How many lines a text breaks into at a font size in a box this wide. The
// help font averages a little over half an em per character; the estimate
// errs wide so a hint never spills out of its box.
int linesAt(const std::string& text, double size, double width) {
    // Width 300 at size 20 gives 300 / 11.2, so 26 characters. At least one is assumed, so a very
    // narrow box still yields a count.
    const int perLine = std::max(1, int(width / (size * 0.56)));
    int lines = 1, used = 0;
    size_t i = 0;
    while (i < text.size()) {
        size_t end = text.find(' ', i);
        if (end == std::string::npos) end = text.size();
        int word = int(end - i);
        // The extra 1 is the space before the word. With 10 per line, "locked door now" takes 6,
        // then 6 + 1 + 4 = 11 breaks, then 4 + 1 + 3 = 8 fits: two lines. A word longer than a
        // line counts as one line and is not split.
        if (used > 0 && used + 1 + word > perLine) {
            ++lines;
            used = word;
        } else {
            used += (used > 0 ? 1 : 0) + word;
        }
        i = end + 1;
    }
    return lines;
}

}  // namespace

void OptionsPanel::setRoomHint() {
    Obj* hint = e_.find("valikud.boxOfHelp.roomHint");
    if (!hint || !hint->text || !hint->text->def) return;
    const TextDef& def = *hint->text->def;
    // Away from the rooms the box shows the artwork's own words.
    std::string text = def.text;
    if (Level* l = g_.currentLevel(); l && isRoomScreen(e_.screenNumber())) text = l->hint();
    hint->text->text = text;
    // The hint keeps to its box: a long one is set smaller until its lines fit.
    // A short one sits in the middle of it.
    double size = def.size;
    // The helper sees size by reference, so each step of the loop measures afresh. In a box 60
    // high, three lines at size 20 need 70.2 and at 17 need 59.67, which fits. Shrinking ends at
    // 12 even if the text is still too tall, and starts from the artwork's size on each call.
    auto height = [&] { return linesAt(text, size, def.box.w) * size * 1.17; };
    while (size > 12 && def.box.h > 0 && height() > def.box.h) size -= 1;
    hint->text->size = size;
    // Counted from the artwork's y, not the current one, so repeated calls do not drift. One line
    // at size 20 is 23.4 high and moves down 18.3 in a box of 60; an overfull text stays at the
    // top.
    hint->y = hint->def().y + std::max(0.0, (def.box.h - height()) / 2);
}

// The menu and the rooms use different return buttons, uusGoTo and goTo, so each branch hides its
// own. On the remaining screens the call changes nothing.
void OptionsPanel::how() {
    int n = e_.screenNumber();
    if (n == kMenuScreen) {
        for (auto* c : {"moreGamesBut", "levInside", "mySoundFX", "mySoundButton", "howTo", "uusGoTo"})
            o(std::string("valikud.") + c).visible = false;
    } else if (n > kSelectScreen) {
        for (auto* c : {"moreGamesBut", "levInside", "mySoundFX", "mySoundButton", "howTo", "goTo"})
            o(std::string("valikud.") + c).visible = false;
    } else {
        return;
    }
    setRoomHint();
    o("valikud.boxOfHelp").visible = true;
    o("valikud.backster").visible = true;
}

// Mirrors how(), except that on the menu levInside stays hidden, as there is no stage to leave.
void OptionsPanel::tagasiHowTost() {
    int n = e_.screenNumber();
    if (n == kMenuScreen) {
        for (auto* c : {"moreGamesBut", "mySoundFX", "mySoundButton", "howTo", "uusGoTo"})
            o(std::string("valikud.") + c).visible = true;
        for (auto* c : {"levInside", "boxOfHelp", "backster"}) o(std::string("valikud.") + c).visible = false;
    } else if (n > kSelectScreen) {
        for (auto* c : {"moreGamesBut", "levInside", "mySoundFX", "mySoundButton", "howTo", "goTo"})
            o(std::string("valikud.") + c).visible = true;
        for (auto* c : {"boxOfHelp", "backster"}) o(std::string("valikud.") + c).visible = false;
    }
}

void OptionsPanel::leaveStage(const std::string& label) {
    // The cleanup comes before the screen change, while the stage being left is still the one last
    // entered.
    g_.hetkePuhastus();
    o("optionsBut").visible = false;
    o("valikud").y = kHiddenY;
    e_.showScreen(label);
}

void OptionsPanel::backToHome() { leaveStage("menuScreen"); }
void OptionsPanel::backLevel() { leaveStage("selectScreen"); }

void OptionsPanel::toggleSound() {
    Obj& b = o("valikud.mySoundButton");
    if (soundOn) {
        musicVolume = 0;
        soundOn = false;
        b.alpha = 0.5;
        b.showState(2);
    } else {
        musicVolume = 1;
        soundOn = true;
        b.alpha = 1;
        b.showState(1);
    }
    // Music is silenced through its volume and not stopped, so switching it on again needs no
    // restart.
    e_.audio().setMusicVolume(musicVolume);
}

void OptionsPanel::togFX() {
    Obj& b = o("valikud.mySoundFX");
    if (FXOn) {
        myFXTransform = 0;
        FXOn = false;
        b.alpha = 0.5;
        b.showState(2);
    } else {
        myFXTransform = 1;
        FXOn = true;
        b.alpha = 1;
        b.showState(1);
    }
    // A change reaches the latest effect while it sounds; later ones pick up myFXTransform in
    // fx().
    if (e_.channel(myFXChan)) e_.audio().setChannelVolume(myFXChan, myFXTransform);
}

void OptionsPanel::handleDeactivate() {
    e_.setDisplayRate(1);
    FXOn = false;
    soundOn = false;
    musicVolume = 0;
    e_.audio().setMusicVolume(0);
    // Keeping the volume at 0 also silences effects that start while the application is in the
    // background.
    myFXTransform = 0;
    if (e_.channel(myFXChan)) e_.audio().setChannelVolume(myFXChan, 0);
}

void OptionsPanel::handleActivate() {
    g_.platform().device.setKeepAwake(true);
    e_.setDisplayRate(30);
    // Both sounds come back on, whatever they were before, and the buttons are redrawn to match.
    FXOn = true;
    soundOn = true;
    for (auto* c : {"valikud.mySoundButton", "valikud.mySoundFX"}) {
        o(c).alpha = 1;
        o(c).showState(1);
    }
    musicVolume = 1;
    e_.audio().setMusicVolume(1);
    myFXTransform = 1;
    if (e_.channel(myFXChan)) e_.audio().setChannelVolume(myFXChan, 1);
}

void OptionsPanel::handleKeys(Event& ev) {
    if (ev.key == "back") ev.defaultPrevented = true;
}

}  // namespace lk
