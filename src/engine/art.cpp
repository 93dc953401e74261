/*
 * Turns SVG artwork into a tree of named objects whose drawable content is cut into pieces that
 * can be measured, hit-tested and rasterised. ArtLibrary makes or hands back an ArtFile; its
 * constructor reads the bytes, checks nesting, lets ArtParser build the object tree and wrap
 * drawing runs as pieces, collects each piece's standalone source, and only then picks the source
 * that draws them. A piece asks that source for its ink first and for a mask or raster later,
 * keeping the answers until they are released. The library can also keep measured inks in a store,
 * so a later load of the same bytes with the same drawer need not measure them again.
 */
#include "engine/art.hpp"

#include "engine/let_go.hpp"
#include "engine/piece_sources.hpp"
#include "engine/regular_file.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <pugixml.hpp>
#include <sstream>

namespace lk {

// The message reads "file: object 'name': problem", and the object part is left out when the name
// is empty, as it is for trouble with the file as a whole.
ArtError::ArtError(const std::string& f, const std::string& o, const std::string& w)
    : std::runtime_error(f + (o.empty() ? "" : ": object '" + o + "'") + ": " + w), file(f), object(o) {}

namespace {

bool hasClass(const pugi::xml_node& n, const char* cls) {
    std::istringstream in(n.attribute("class").as_string());
    std::string w;
    // Whole words are compared, so class="stateful" does not count as "state".
    while (in >> w)
        if (w == cls) return true;
    return false;
}

bool isLayer(const pugi::xml_node& n) {
    return std::strcmp(n.name(), "g") == 0 &&
           (hasClass(n, "layer") || std::strcmp(n.attribute("inkscape:groupmode").as_string(), "layer") == 0);
}

// A group becomes an object by having an id. State groups and layers have their own handling in
// scan(), and the "__p" prefix is kept for the groups that wrap() makes.
bool isObject(const pugi::xml_node& n) {
    return std::strcmp(n.name(), "g") == 0 && !n.attribute("id").empty() && !hasClass(n, "state") &&
           !isLayer(n) && std::strncmp(n.attribute("id").as_string(), "__p", 3) != 0;
}

bool isNonDrawing(const pugi::xml_node& n) {
    static const char* names[] = {"defs", "style", "metadata", "title", "desc", "sodipodi:namedview", "script"};
    for (auto* s : names)
        if (std::strcmp(n.name(), s) == 0) return true;
    // Comments, loose text and other nodes that are not elements count as non-drawing too.
    return n.type() != pugi::node_element;
}

// Removes display:none from an element (attribute or style declaration);
// returns whether it was hidden.
bool takeDisplayNone(pugi::xml_node n) {
    bool hidden = false;
    if (auto a = n.attribute("display"); a && std::strcmp(a.as_string(), "none") == 0) {
        hidden = true;
        n.remove_attribute(a);
    }
    if (auto st = n.attribute("style")) {
        std::string s = st.as_string(), out;
        std::istringstream in(s);
        std::string decl;
        // The style is rebuilt one declaration at a time with white space ignored for the
        // comparison: "fill:red; display: none" becomes "fill:red;" and reports hidden.
        while (std::getline(in, decl, ';')) {
            std::string compact;
            for (char c : decl)
                if (!std::isspace(static_cast<unsigned char>(c))) compact += c;
            if (compact == "display:none") {
                hidden = true;
                continue;
            }
            if (!compact.empty()) out += decl + ";";
        }
        // An emptied style attribute is removed rather than left blank.
        if (out.empty()) n.remove_attribute(st);
        else st.set_value(out.c_str());
    }
    return hidden;
}

// Takes the opacity off the element because the object carries it as its alpha. A style left on
// the group would be handed down to its pieces by collectSources() and count there again. A value
// in the style replaces one from the attribute.
double takeOpacity(pugi::xml_node n) {
    double a = 1;
    if (auto at = n.attribute("opacity")) {
        a = at.as_double(1);
        n.remove_attribute(at);
    }
    if (auto st = n.attribute("style")) {
        std::string s = st.as_string();
        auto p = s.find("opacity:");
        if (p != std::string::npos && (p == 0 || s[p - 1] == ';' || std::isspace(static_cast<unsigned char>(s[p - 1])))) {
            a = std::strtod(s.c_str() + p + 8, nullptr);
            auto e = s.find(';', p);
            s.erase(p, e == std::string::npos ? std::string::npos : e - p + 1);
            if (s.find_first_not_of(" ;") == std::string::npos) n.remove_attribute(st);
            else st.set_value(s.c_str());
        }
    }
    return std::clamp(a, 0.0, 1.0);
}

// Reads numbers parted by spaces, commas, tabs or newlines. An empty string gives an empty list,
// so an absent attribute is no error; anything strtod cannot start on throws, and the callers turn
// that into an ArtError naming the object.
std::vector<double> numbers(const std::string& s) {
    std::vector<double> v;
    const char* p = s.c_str();
    while (*p) {
        while (*p == ' ' || *p == ',' || *p == '\t' || *p == '\n') ++p;
        if (!*p) break;
        char* end = nullptr;
        double d = std::strtod(p, &end);
        // No progress means no number here; without this check the loop would never end.
        if (end == p) throw std::invalid_argument("bad number in '" + s + "'");
        v.push_back(d);
        p = end;
    }
    return v;
}

uint32_t parseColour(const std::string& s, uint32_t dflt) {
    // #rgb or #rrggbb in hex digits; anything else not named keeps the default.
    bool hex = (s.size() == 7 || s.size() == 4) && s[0] == '#' &&
               std::all_of(s.begin() + 1, s.end(), [](unsigned char c) { return std::isxdigit(c); });
    if (hex && s.size() == 7) return static_cast<uint32_t>(std::stoul(s.substr(1), nullptr, 16));
    if (hex) {
        uint32_t v = static_cast<uint32_t>(std::stoul(s.substr(1), nullptr, 16));
        uint32_t r = (v >> 8) & 15, g = (v >> 4) & 15, b = v & 15;
        // Multiplying by 17 doubles a hex digit: #f80 gives 15, 8 and 0, which become 255, 136 and
        // 0, the same as #ff8800.
        return (r * 17) << 16 | (g * 17) << 8 | (b * 17);
    }
    if (s == "white") return 0xffffff;
    if (s == "black") return 0x000000;
    return dflt;
}

// Looks for the attribute first and for a style declaration only when there is none. An empty
// result means the property is in neither place.
std::string styleValue(const pugi::xml_node& n, const char* prop) {
    if (auto a = n.attribute(prop)) return a.as_string();
    std::string s = n.attribute("style").as_string();
    std::string key = std::string(prop) + ":";
    auto p = s.find(key);
    if (p == std::string::npos) return {};
    auto e = s.find(';', p);
    std::string v = s.substr(p + key.size(), e == std::string::npos ? std::string::npos : e - p - key.size());
    v.erase(0, v.find_first_not_of(' '));
    while (!v.empty() && v.back() == ' ') v.pop_back();
    return v;
}

}  // namespace

// Walks the SVG once, filling the file's object tree and its list of pieces. It changes the
// document as it goes: object transforms, hiding and opacity are taken off, and drawing runs are
// moved into wrapper groups. So the ArtFile constructor must finish the run before it collects
// sources or writes the document out.
class ArtParser {
public:
    ArtParser(ArtFile& f, pugi::xml_document& doc) : f_(f), doc_(doc) {}

    void run() {
        auto svg = doc_.child("svg");
        if (!svg) throw ArtError(f_.displayName_, "", "not an SVG document");
        f_.root_.name = "";
        f_.root_.file = &f_;
        scan(svg, f_.root_, /*top=*/true);
    }

private:
    // Sorts a container's children into layers of def, in drawing order. Plain drawing gathers in
    // a run that becomes one Static piece as soon as something else interrupts it: path, path,
    // object, path gives Static, Child, Static. With top set, layer groups are looked into and
    // state groups, text fields and keyed parts are not recognised.
    void scan(pugi::xml_node container, ObjDef& def, bool top) {
        // The children are copied first because wrap() moves nodes and a text field is removed
        // while the loop is still going.
        std::vector<pugi::xml_node> kids;
        for (auto c : container.children()) kids.push_back(c);
        std::vector<pugi::xml_node> run;
        // Has to run before any layer is added for another kind of child, or the drawing gathered
        // so far would end up above it.
        auto flush = [&] {
            if (run.empty()) return;
            Layer L;
            L.kind = Layer::Static;
            L.piece = wrap(run);
            def.layers.push_back(L);
            run.clear();
        };
        bool statesSeen = false;
        // An index rather than a pointer, since def.layers may reallocate as more layers are
        // added.
        size_t statesLayer = 0;
        for (auto c : kids) {
            if (isNonDrawing(c)) continue;
            // A layer adds no level to the tree: its contents go into the same def. Objects in two
            // different layers are therefore siblings and may not share a name.
            if (top && isLayer(c)) {
                flush();
                // A layer has no object of its own that could hold a transform, so one here would
                // be lost.
                if (!c.attribute("transform").empty())
                    throw ArtError(f_.displayName_, c.attribute("id").as_string(), "layers must not be transformed");
                // A layer hidden in the drawing program still counts as artwork.
                takeDisplayNone(c);
                scan(c, def, true);
                continue;
            }
            // Tested before data-keys, so a group with an id is a child object even when it
            // carries keys; a keyed group has to go without an id.
            if (isObject(c)) {
                flush();
                auto child = parseObject(c, def);
                Layer L;
                L.kind = Layer::Child;
                L.child = child;
                // parseObject() has just appended the child, so it is the last one. The index
                // stays right while later siblings are added.
                L.childIndex = def.children.size() - 1;
                def.layers.push_back(L);
                continue;
            }
            if (!top && std::strcmp(c.name(), "g") == 0 && hasClass(c, "state")) {
                flush();
                // A clip takes its count from data-frames, and state groups would overwrite it at
                // the end of this scan.
                if (def.clip) throw ArtError(f_.displayName_, def.name, "a clip cannot also have state groups");
                bool stop = std::strcmp(c.attribute("data-stop").as_string(), "true") == 0;
                c.remove_attribute("data-stop");
                // States other than the one being drawn are usually hidden in the editor; the mark
                // has to go or their pieces would come out blank.
                takeDisplayNone(c);
                std::vector<pugi::xml_node> one{c};
                Piece* p = wrap(one);
                // All state groups of an object share one States layer, placed where the first of
                // them stands, even with other drawing in between.
                if (!statesSeen) {
                    statesSeen = true;
                    Layer L;
                    L.kind = Layer::States;
                    def.layers.push_back(L);
                    statesLayer = def.layers.size() - 1;
                }
                def.layers[statesLayer].states.push_back(p);
                // States are numbered from 1, and the size is read after the push: a mark on the
                // third group records stop 3.
                if (stop) def.stops.insert(static_cast<int>(def.layers[statesLayer].states.size()));
                continue;
            }
            if (!top && std::strcmp(c.name(), "text") == 0 && hasClass(c, "field")) {
                flush();
                if (def.text) throw ArtError(f_.displayName_, def.name, "more than one text field");
                def.text = parseText(c, def);
                // The words are kept in def.text, so the element leaves the document and is not
                // drawn as part of a piece as well.
                container.remove_child(c);
                continue;
            }
            // Keyed parts exist only inside a clip, which is why parseObject() sets clip before it
            // scans the children.
            if (!top && def.clip && !c.attribute("data-keys").empty()) {
                flush();
                Layer L;
                L.kind = Layer::Part;
                try {
                    L.keys = parseKeys(c.attribute("data-keys").as_string());
                } catch (const std::exception& e) {
                    throw ArtError(f_.displayName_, def.name, std::string("bad data-keys: ") + e.what());
                }
                c.remove_attribute("data-keys");
                std::vector<pugi::xml_node> one{c};
                L.piece = wrap(one);
                def.layers.push_back(L);
                continue;
            }
            run.push_back(c);
        }
        flush();
        if (statesSeen) def.stateCount = static_cast<int>(def.layers[statesLayer].states.size());
    }

    // Builds one object in a fixed order: its own attributes are read and taken off the node, it
    // is entered in its parent, and then its children are scanned. The returned pointer stays good
    // while the parent gains children, because they are held by unique_ptr.
    const ObjDef* parseObject(pugi::xml_node n, ObjDef& parent) {
        auto d = std::make_unique<ObjDef>();
        d->name = n.attribute("id").as_string();
        d->file = &f_;
        // Names need to be unique only within one parent; dotted paths tell equal names under
        // different parents apart.
        if (parent.child(d->name))
            throw ArtError(f_.displayName_, d->name, "two objects with this name in one parent");
        parseTransform(n, *d);
        d->visible = !takeDisplayNone(n);
        d->alpha = takeOpacity(n);
        // Every data- attribute is kept under its name without the prefix, so data-frames is found
        // as "frames".
        for (auto a : n.attributes()) {
            std::string an = a.name();
            if (an.rfind("data-", 0) == 0) d->data[an.substr(5)] = a.as_string();
        }
        if (d->data.count("pressable")) d->pressable = d->data["pressable"] != "false";
        if (d->data.count("children-pressable")) d->childrenPressable = d->data["children-pressable"] != "false";
        if (d->data.count("frames")) {
            d->clip = true;
            // Text that is not a number reads as 0 here and is refused by the next check.
            d->stateCount = std::atoi(d->data["frames"].c_str());
            if (d->stateCount < 1) throw ArtError(f_.displayName_, d->name, "data-frames must be at least 1");
            try {
                for (double s : numbers(d->data["stops"])) d->stops.insert(static_cast<int>(s));
            } catch (const std::exception& e) {
                throw ArtError(f_.displayName_, d->name, std::string("bad data-stops: ") + e.what());
            }
        }
        ObjDef* raw = d.get();
        // The size before the push is the index the new child is about to get, so these two lines
        // must stay in this order.
        parent.childByName.try_emplace(raw->name, parent.children.size());
        parent.children.push_back(std::move(d));
        scan(n, *raw, false);
        // Done after the scan because the number of state groups is known only then. With three
        // states, data-state="5" starts at 3 and data-state="0" at 1.
        if (raw->data.count("state")) raw->startState = std::clamp(std::atoi(raw->data["state"].c_str()), 1, raw->stateCount);
        return raw;
    }

    // Reads the object's placement as separate position, rotation and scale and then drops the
    // attribute, so that pieces are drawn in the object's own units. Other functions such as
    // matrix, a repeated function or another order throw, because they cannot be kept in those
    // separate values.
    void parseTransform(pugi::xml_node n, ObjDef& d) {
        std::string t = n.attribute("transform").as_string();
        size_t p = 0;
        int stage = 0;  // translate, rotate, scale must come in this order
        while (true) {
            while (p < t.size() && (std::isspace(static_cast<unsigned char>(t[p])) || t[p] == ',')) ++p;
            if (p >= t.size()) break;
            auto open = t.find('(', p), close = t.find(')', p);
            if (open == std::string::npos || close == std::string::npos || close < open)
                throw ArtError(f_.displayName_, d.name, "cannot read transform '" + t + "'");
            std::string fn = t.substr(p, open - p);
            while (!fn.empty() && std::isspace(static_cast<unsigned char>(fn.back()))) fn.pop_back();
            std::vector<double> v;
            try {
                v = numbers(t.substr(open + 1, close - open - 1));
            } catch (const std::exception&) {
                throw ArtError(f_.displayName_, d.name, "cannot read transform '" + t + "'");
            }
            // The stage only moves forward: "translate(10 20) scale(2)" passes, while "scale(2)
            // rotate(30)" fails at rotate because stage is already 3. A missing second value means
            // y = 0 for translate and the same factor both ways for scale.
            if (fn == "translate" && stage < 1 && (v.size() == 1 || v.size() == 2)) {
                d.x = v[0];
                d.y = v.size() > 1 ? v[1] : 0;
                stage = 1;
            } else if (fn == "rotate" && stage < 2 && v.size() == 1) {
                d.rotation = v[0];
                stage = 2;
            } else if (fn == "scale" && stage < 3 && (v.size() == 1 || v.size() == 2)) {
                d.scaleX = v[0];
                d.scaleY = v.size() > 1 ? v[1] : v[0];
                stage = 3;
            } else {
                throw ArtError(f_.displayName_, d.name,
                               "object transforms must be translate(x y) rotate(r) scale(s), got '" + t + "'");
            }
            p = close + 1;
        }
        n.remove_attribute("transform");
    }

    // Reads a text field into plain values. The text is the element's own first run of words
    // followed by those of its direct tspan children, with nothing put between them.
    TextDef parseText(pugi::xml_node n, const ObjDef& d) {
        TextDef t;
        t.text = n.text().as_string();
        for (auto ts : n.children("tspan")) t.text += ts.text().as_string();
        t.x = n.attribute("x").as_double();
        t.y = n.attribute("y").as_double();
        std::string fs = styleValue(n, "font-size");
        if (!fs.empty()) t.size = std::strtod(fs.c_str(), nullptr);
        t.colour = parseColour(styleValue(n, "fill"), 0x3b2a20);
        std::string anchor = styleValue(n, "text-anchor");
        t.anchor = anchor == "middle" ? 1 : anchor == "end" ? 2 : 0;
        std::string weight = styleValue(n, "font-weight");
        t.bold = weight == "bold" || weight == "700" || weight == "800" || weight == "900";
        t.input = hasClass(n, "input");
        t.maxChars = n.attribute("data-maxchars").as_int(0);
        t.wrap = std::strcmp(n.attribute("data-wrap").as_string(), "true") == 0;
        std::vector<double> box;
        try {
            box = numbers(n.attribute("data-box").as_string());
        } catch (const std::exception&) {
            throw ArtError(f_.displayName_, d.name, "bad data-box");
        }
        // Without a data-box the width is estimated at 0.6 em a character, for at least four
        // characters: "Go" at size 20 gives 48 wide and 26 high. The floor of four keeps an empty
        // field from having no width.
        double w = box.size() >= 2 ? box[0] : std::max<double>(t.size * 0.6 * std::max<size_t>(t.text.size(), 4), t.size);
        double h = box.size() >= 2 ? box[1] : t.size * 1.3;
        // SVG places text by its anchor and baseline, while the box needs its top left corner. A
        // 48 wide box anchored in the middle at x = 100 starts at 76, and its top lies one font
        // size above the baseline.
        double x0 = t.anchor == 1 ? t.x - w / 2 : t.anchor == 2 ? t.x - w : t.x;
        t.box = {x0, t.y - t.size, w, h};
        return t;
    }

    // Reads entries such as "1: x=0 a=1; 11: x=100", parted by semicolons, with blank ones
    // ignored. Properties that are not given stay unset, which Layer::pose() takes to mean no
    // change. Bad input, including a frame stoi cannot read, throws, and scan() reports it with
    // the object's name.
    static std::vector<KeyFrame> parseKeys(const std::string& s) {
        std::vector<KeyFrame> keys;
        std::istringstream in(s);
        std::string item;
        while (std::getline(in, item, ';')) {
            if (item.find_first_not_of(" \t\n") == std::string::npos) continue;
            auto colon = item.find(':');
            if (colon == std::string::npos) throw std::invalid_argument("missing ':' in '" + item + "'");
            KeyFrame k;
            k.frame = std::stoi(item.substr(0, colon));
            std::istringstream props(item.substr(colon + 1));
            std::string kv;
            while (props >> kv) {
                auto eq = kv.find('=');
                if (eq == std::string::npos) throw std::invalid_argument("expected prop=value, got '" + kv + "'");
                std::string key = kv.substr(0, eq);
                char* end = nullptr;
                double v = std::strtod(kv.c_str() + eq + 1, &end);
                if (end == kv.c_str() + eq + 1) throw std::invalid_argument("bad value in '" + kv + "'");
                if (key == "x") k.x = v;
                else if (key == "y") k.y = v;
                else if (key == "r") k.r = v;
                else if (key == "s") k.sx = k.sy = v;
                else if (key == "sx") k.sx = v;
                else if (key == "sy") k.sy = v;
                else if (key == "a") k.a = v;
                else throw std::invalid_argument("unknown property '" + key + "'");
            }
            // Layer::pose() relies on strictly rising frames: it stops at the first later key and
            // divides by the distance between two neighbours.
            if (!keys.empty() && k.frame <= keys.back().frame)
                throw std::invalid_argument("key frames must increase");
            keys.push_back(k);
        }
        return keys;
    }

    // Moves the nodes into a new group put where the first of them stood and registers that group
    // as a piece. The list must not be empty and its nodes must share a parent. The number in the
    // id is the piece's index in pieces_, and the id is how collectSources() finds the element
    // again.
    Piece* wrap(std::vector<pugi::xml_node>& nodes) {
        std::string id = "__p" + std::to_string(f_.pieces_.size());
        auto parent = nodes.front().parent();
        auto g = parent.insert_child_before("g", nodes.front());
        g.append_attribute("id") = id.c_str();
        for (auto n : nodes) g.append_move(n);
        f_.pieces_.push_back(std::make_unique<Piece>(&f_, "#" + id, f_.pieces_.size()));
        return f_.pieces_.back().get();
    }

    ArtFile& f_;
    pugi::xml_document& doc_;
};

namespace {

// The pose with the values a key gives; the others stay as they were.
PartPose withKey(PartPose p, const KeyFrame& k) {
    if (k.x) p.x = *k.x;
    if (k.y) p.y = *k.y;
    if (k.r) p.r = *k.r;
    if (k.sx) p.sx = *k.sx;
    if (k.sy) p.sy = *k.sy;
    if (k.a) p.a = *k.a;
    return p;
}

}  // namespace

// Works out a part's pose by applying the keys in order, so a property a key leaves out keeps its
// earlier value. Between keys it mixes linearly: with x=0 at frame 1 and x=100 at frame 11, frame
// 6 gives t = 0.5 and x = 50. After the last key its pose holds, and with no keys the default pose
// is returned.
PartPose Layer::pose(int frame) const {
    PartPose p;
    for (size_t i = 0; i < keys.size(); ++i) {
        const KeyFrame& k = keys[i];
        if (k.frame > frame) {
            if (i == 0) return withKey(p, k);  // before the first key: its values
            // between the previous key and this one
            PartPose q = withKey(p, k);
            double t = double(frame - keys[i - 1].frame) / double(k.frame - keys[i - 1].frame);
            auto mix = [t](double a, double b) { return a + (b - a) * t; };
            return {mix(p.x, q.x), mix(p.y, q.y), mix(p.r, q.r), mix(p.sx, q.sx), mix(p.sy, q.sy),
                    std::clamp(mix(p.a, q.a), 0.0, 1.0)};
        }
        p = withKey(p, k);
    }
    p.a = std::clamp(p.a, 0.0, 1.0);
    return p;
}

const ObjDef* ObjDef::child(const std::string& n) const {
    auto i = childIndex(n);
    return i < 0 ? nullptr : children[size_t(i)].get();
}

void ArtFile::checkNesting(pugi::xml_document& doc) const {
    // The artwork is read by walking its objects within objects: elements
    // nested deeper than any drawing needs would take the stack with them.
    // (pugixml's own walk keeps no stack of ours.)
    struct Deepest : pugi::xml_tree_walker {
        pugi::xml_node found;
        bool for_each(pugi::xml_node& n) override {
            if (depth() < kMaxNesting) return true;
            found = n;
            return false;
        }
    } deepest;
    doc.traverse(deepest);
    if (deepest.found) {
        std::string id;
        // The element found may have no id, so the nearest ancestor with one is named instead.
        for (auto n = deepest.found; n && id.empty(); n = n.parent()) id = n.attribute("id").as_string();
        throw ArtError(displayName_, id,
                       "elements are nested more than " + std::to_string(kMaxNesting) + " deep");
    }
}

// Either leaves a complete file with a drawing source or throws ArtError. The parsed document
// lives only in here, so whatever is needed later is copied out of it as text.
ArtFile::ArtFile(const Assets& assets, const std::string& rel, std::string displayName, bool baked)
    : displayName_(std::move(displayName)) {
    std::string bytes;
    try {
        bytes = assets.read(rel);
    } catch (const AssetError& err) {
        // Something at the name on disk (a link in a loop, a folder): what it is.
        if (assets.localPath(rel)) throw ArtError(displayName_, "", err.problem);
        throw ArtError(displayName_, "", assets.exists(rel) ? std::string("cannot be read") : "file is missing");
    }
    pugi::xml_document doc;
    // The single white space option keeps a text element holding nothing but a space, which would
    // otherwise lose its content.
    auto res = doc.load_buffer(bytes.data(), bytes.size(), pugi::parse_default | pugi::parse_ws_pcdata_single);
    if (!res) throw ArtError(displayName_, "", std::string("malformed SVG: ") + res.description() +
                                                  " at offset " + std::to_string(res.offset));
    // Must come before the parser, whose scan() and parseObject() call each other once per level.
    checkNesting(doc);
    ArtParser(*this, doc).run();
    // Needs the wrapper groups and ids made by the parser, so it cannot move above it.
    collectSources(doc);
    // Pieces are measured and drawn in their own units with nothing clipped:
    // a 1 x 1 viewport without a viewBox, overflow visible.
    auto svg = doc.child("svg");
    svg.remove_attribute("viewBox");
    svg.remove_attribute("width");
    svg.remove_attribute("height");
    svg.remove_attribute("overflow");
    svg.append_attribute("width") = "1";
    svg.append_attribute("height") = "1";
    svg.append_attribute("overflow") = "visible";
    // Called only after the svg attributes above are set, so the text handed to the drawing source
    // has the unclipped 1 x 1 viewport.
    auto document = [&doc] {
        std::ostringstream out;
        doc.save(out, "", pugi::format_raw);
        return out.str();
    };
    if (baked) {
        // Stays empty in a build without runtime SVG, and the baked source is then all there is.
        std::function<std::unique_ptr<PieceSource>()> later;
        if (runtimeSvg()) {
            // librsvg is only woken for a scale that was not baked.
            auto text = std::make_shared<std::string>(document());
            later = [this, text] { return svgPieceSource(*this, *text); };
        }
        source_ = bakedPieceSource(assets, rel, bytes, *this, std::move(later));
        // No baked art for this file leaves source_ null, and the runtime source below takes over
        // if the build has one.
        baked_ = source_ != nullptr;
    }
    if (!source_ && runtimeSvg()) source_ = svgPieceSource(*this, document());
    if (source_) {
        char key[64];
        // Ties stored inks to the exact file contents and the drawer: a change in either gives
        // another key, so old measurements are not picked up.
        std::snprintf(key, sizeof key, "%016llx-%s",
                      static_cast<unsigned long long>(std::hash<std::string>{}(bytes)), source_->drawer().c_str());
        inkKey_ = key;
    }
    if (!source_)
        throw ArtError(displayName_, "", "no baked art made from this file (this build cannot draw SVG itself; "
                                         "build the bake target)");
}

namespace {

// Presentation attributes an element passes on to its drawing.
bool inheritable(const char* name) {
    // These either belong to the one element or are not inherited in SVG. The id is left out so
    // that the rebuilt groups do not repeat it.
    static const char* skip[] = {"id", "transform", "opacity", "class", "clip-path", "mask", "filter",
                                 "display", "x", "y", "width", "height", "href", "xlink:href"};
    if (std::strncmp(name, "data-", 5) == 0 || std::strncmp(name, "inkscape:", 9) == 0 ||
        std::strncmp(name, "sodipodi:", 9) == 0 || std::strncmp(name, "xmlns", 5) == 0)
        return false;
    for (auto* s : skip)
        if (std::strcmp(name, s) == 0) return false;
    return true;
}

}  // namespace

// Gives every piece a fragment of SVG that stands on its own, and keeps the shared definitions
// both as one text and by id, so that contentHash() can follow references.
void ArtFile::collectSources(pugi::xml_document& doc) {
    std::ostringstream defs;
    for (auto n : doc.select_nodes("//*[local-name()='defs' or local-name()='style']")) {
        if (n.node().parent().type() == pugi::node_element &&
            (std::strcmp(n.node().parent().name(), "defs") == 0))
            continue;  // a style inside defs goes with its defs
        n.node().print(defs, "", pugi::format_raw);
    }
    defs_ = defs.str();
    for (auto n : doc.select_nodes("//*[local-name()='defs']/*[@id]")) {
        std::ostringstream one;
        n.node().print(one, "", pugi::format_raw);
        defById_[n.node().attribute("id").as_string()] = one.str();
    }
    // One walk over the document finds every piece's element.
    std::unordered_map<std::string, pugi::xml_node> byId;
    struct Walker : pugi::xml_tree_walker {
        std::unordered_map<std::string, pugi::xml_node>& ids;
        explicit Walker(std::unordered_map<std::string, pugi::xml_node>& m) : ids(m) {}
        bool for_each(pugi::xml_node& n) override {
            if (auto id = n.attribute("id")) ids.try_emplace(id.as_string(), n);
            return true;
        }
    } walker(byId);
    doc.traverse(walker);
    for (auto& piece : pieces_) {
        auto found = byId.find(piece->id().substr(1));
        if (found == byId.end()) continue;
        pugi::xml_node node = found->second;
        // Styles the ancestors would pass down (fill on an object's group, say).
        std::vector<pugi::xml_node> chain;
        // The chain runs from the nearest ancestor outwards and is opened in reverse, so inner
        // groups still override outer ones.
        for (auto a = node.parent(); a && std::strcmp(a.name(), "svg") != 0; a = a.parent()) chain.push_back(a);
        std::string open, close;
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            std::string attrs;
            for (auto at : it->attributes()) {
                if (!inheritable(at.name())) continue;
                std::string v = at.value();
                std::string esc;
                // pugixml returns attribute values decoded, so the characters that would break a
                // quoted attribute are escaped again.
                for (char c : v) esc += c == '"' ? std::string("&quot;") : c == '&' ? std::string("&amp;") : c == '<' ? std::string("&lt;") : std::string(1, c);
                attrs += std::string(" ") + at.name() + "=\"" + esc + "\"";
            }
            open += "<g" + attrs + ">";
            close += "</g>";
        }
        std::ostringstream body;
        node.print(body, "", pugi::format_raw);
        piece->setSource(open + body.str() + close);
    }
}

ArtFile::~ArtFile() {
    // The pieces go before the source that serves them, whatever the order in which the members
    // are declared.
    pieces_.clear();
    source_.reset();
}

const ObjDef* ArtFile::find(const std::string& name) const { return root_.child(name); }

// Follows a dotted path one level at a time from the root: "valikud.klose" finds valikud and then
// klose inside it. A missing step or too few states throws with the whole path, so a caller can
// rely on the reference it gets.
const ObjDef& ArtFile::require(const std::string& dotted, int minStates) const {
    const ObjDef* d = &root_;
    size_t p = 0;
    while (p <= dotted.size()) {
        auto e = dotted.find('.', p);
        std::string part = dotted.substr(p, e == std::string::npos ? std::string::npos : e - p);
        d = d->child(part);
        if (!d) throw ArtError(displayName_, dotted, "missing from the artwork");
        if (e == std::string::npos) break;
        p = e + 1;
    }
    if (d->stateCount < minStates)
        throw ArtError(displayName_, dotted, "has " + std::to_string(d->stateCount) + " states, needs " +
                                                 std::to_string(minStates));
    return *d;
}

Piece::~Piece() = default;

void Piece::geometry() {
    // The flag is set before the source is asked, so a piece with nothing to draw is measured once
    // and not again at every call.
    if (inkDone_) return;
    inkDone_ = true;
    ink_ = file_->source().ink(*this);
}

void Piece::measure() {
    if (measured_) return;
    measured_ = true;
    geometry();
    if (ink_.empty()) return;
    // A mask that cannot be made stays empty and is not tried again until release() clears the
    // flag; until then hit() misses everywhere.
    if (!file_->source().mask(*this, mask_)) mask_ = {};
}

const AlphaMask& Piece::mask() {
    measure();
    return mask_;
}

const std::string* ArtFile::def(const std::string& id) const {
    auto it = defById_.find(id);
    return it == defById_.end() ? nullptr : &it->second;
}

const std::string& Piece::fileName() const { return file_->name(); }

bool Piece::baked() const { return file_->baked(); }

std::uint64_t Piece::contentHash() {
    // Zero means not worked out yet, so a real hash of 0 is stored as 1 below.
    if (hash_ == 0) {
        geometry();
        // The drawing, the definitions it refers to (and theirs), its extent.
        std::string all = fragment_;
        std::set<std::string> seen;
        // Definitions are appended to the text being scanned, so the references inside them are
        // followed as well: a piece using #a, which uses #b, takes in both. The set of seen ids
        // ends circular references. Colours such as #ff0000 are looked up too and simply find
        // nothing.
        for (size_t scan = 0; scan < all.size();) {
            size_t at = all.find('#', scan);
            if (at == std::string::npos) break;
            size_t end = at + 1;
            while (end < all.size() && (std::isalnum(static_cast<unsigned char>(all[end])) || all[end] == '-' ||
                                        all[end] == '_' || all[end] == '.' || all[end] == ':'))
                ++end;
            std::string id = all.substr(at + 1, end - at - 1);
            scan = end;
            if (id.empty() || !seen.insert(id).second) continue;
            if (const std::string* d = file_->def(id)) all += *d;
        }
        std::hash<std::string> h;
        char ink[128];
        std::snprintf(ink, sizeof ink, "%.17g %.17g %.17g %.17g", ink_.x, ink_.y, ink_.w, ink_.h);
        // The drawing library's version: another one may draw differently.
        std::string lib = file_->source().drawer();
        hash_ = h(all) * 1000003u ^ h(ink) ^ h(lib) * 7u;
        if (hash_ == 0) hash_ = 1;
    }
    return hash_;
}

// Drops what can be made again, the rasters and the mask, and keeps the ink and the hash. Pointers
// got from raster() are no longer valid after this.
void Piece::release() {
    if (!rasters_.empty()) letGoOfValue(std::exchange(rasters_, {}));
    mask_ = {};
    measured_ = false;
}

void ArtFile::release() {
    for (auto& p : pieces_) p->release();
    source_->release();
}

void ArtLibrary::releaseExcept(const std::set<const ArtFile*>& keep) {
    for (auto& [path, f] : files_)
        if (!keep.count(f.get())) f->release();
}

void Piece::dropRaster(double scale) {
    // The scale is keyed in thousandths, as in raster(), so 1.2501 and 1.25 share the entry 1250.
    auto it = rasters_.find(int(std::lround(scale * 1000)));
    if (it == rasters_.end()) return;
    rasters_.erase(it);
}

const Rect& Piece::ink() {
    geometry();
    return ink_;
}

bool Piece::hit(Pt p) {
    // A point outside the ink misses without the mask being made: a pointer
    // crossing the stage need not rasterise everything it passes.
    geometry();
    if (ink_.empty()) return false;
    if (!measured_) {
        // Any mask's padding and rounding lie within this margin.
        double m = 2 + std::max(ink_.w, ink_.h) / 1024;
        // Written as a negated "inside" test so that a coordinate that is not a number counts as a
        // miss.
        if (!(p.x >= ink_.x - m && p.y >= ink_.y - m && p.x <= ink_.x + ink_.w + m && p.y <= ink_.y + ink_.h + m))
            return false;
    }
    measure();
    if (mask_.a.empty()) return false;
    // The mask has a border of one cell, so ink starts at cell 1. With ink at x = 10 and a mask
    // scale of 2, a point at 13.2 falls in cell floor(6.4) + 1 = 7.
    const double pad = 1;
    // Compared before converting: a point far off (or not a number, under a
    // degenerate transform) is simply not on the mask.
    double fx = std::floor((p.x - ink_.x) * mask_.scale) + pad, fy = std::floor((p.y - ink_.y) * mask_.scale) + pad;
    if (!(fx >= 0 && fy >= 0 && fx < mask_.w && fy < mask_.h)) return false;
    // Coverage runs to 255, so faint edges up to about a tenth do not count as a hit.
    return mask_.a[size_t(fy) * mask_.w + size_t(fx)] > 25;
}

// Gives points that lie well inside the drawing, in the piece's own units. They need coverage
// above 128, stricter than hit(). The list is empty when there is no mask or nothing in it is that
// solid.
std::vector<Pt> Piece::samplePoints() {
    measure();
    std::vector<Pt> pts;
    if (mask_.a.empty()) return pts;
    // A grid over the mask, nearest to the centre first.
    double cx = ink_.x + ink_.w / 2, cy = ink_.y + ink_.h / 2;
    // The shorter side gets about 24 steps: a 240 x 480 mask is sampled every 10 cells. The
    // minimum of 1 keeps the loops moving on tiny masks.
    int step = std::max(1, std::min(mask_.w, mask_.h) / 24);
    for (int y = 0; y < mask_.h; y += step)
        for (int x = 0; x < mask_.w; x += step)
            if (mask_.a[size_t(y) * mask_.w + x] > 128)
                pts.push_back({ink_.x + (x - 1 + 0.5) / mask_.scale, ink_.y + (y - 1 + 0.5) / mask_.scale});
    // Stable, so points equally far from the centre keep their row order and the result is the
    // same every time.
    std::stable_sort(pts.begin(), pts.end(), [&](Pt a, Pt b) {
        return std::hypot(a.x - cx, a.y - cy) < std::hypot(b.x - cx, b.y - cy);
    });
    return pts;
}

// Returns the cached raster for this scale or makes it. The pointer leads into the piece's own
// cache, so it ends with dropRaster() or release(). A null result means there is nothing to draw
// or drawing failed.
const Raster* Piece::raster(double scale, int* padOut) {
    if (padOut) *padOut = 1;
    int key = int(std::lround(scale * 1000));
    if (auto it = rasters_.find(key); it != rasters_.end()) return it->second.empty() ? nullptr : &it->second;
    geometry();
    if (ink_.empty()) return nullptr;
    // The entry is made before drawing, so a failure leaves an empty raster behind and later calls
    // return null without trying again.
    Raster& r = rasters_[key];
    if (!file_->source().raster(*this, scale, r)) r = {};
    return r.empty() ? nullptr : &r;
}

// Draws without reading or filling the cache. It does not measure either: the ink must already be
// known, or the result is empty.
Raster Piece::rasterAlone(double scale, int* padOut) const {
    if (padOut) *padOut = 1;
    Raster r;
    if (!inkDone_ || ink_.empty()) return r;
    if (!file_->source().rasterAlone(*this, scale, r)) r = {};
    return r;
}

AlphaMask Piece::maskAlone() const {
    AlphaMask m;
    if (!inkDone_ || ink_.empty() || !file_->source().maskAlone(*this, m)) m = {};
    return m;
}

// Takes an ink worked out elsewhere, such as one from a stored record. An ink the piece already
// has wins.
void Piece::adoptInk(const Rect& ink) {
    if (inkDone_) return;
    inkDone_ = true;
    ink_ = ink;
}

void Piece::adoptHitMask(AlphaMask m) {
    // The cell count must match the stated size, because hit() works out its index from w and h. A
    // mask already in place is kept.
    if (measured_ || m.a.size() != size_t(m.w) * size_t(m.h)) return;
    measured_ = true;
    mask_ = std::move(m);
}

// Returns the loaded file, takes in one being read ahead, or reads it now. The library owns the
// result, and a file is entered only once it has been read without error.
const ArtFile& ArtLibrary::file(const std::string& rel) {
    auto it = files_.find(rel);
    if (it != files_.end()) return *it->second;
    std::unique_ptr<ArtFile> f;
    if (auto a = ahead_.find(rel); a != ahead_.end()) {
        auto soon = std::move(a->second);
        // Removed before get(), which may throw, so a failed read leaves nothing behind and the
        // next call tries afresh.
        ahead_.erase(a);
        f = soon.get();  // waits for it; throws what reading it threw
    } else {
        f = std::make_unique<ArtFile>(*assets_, rel, "assets/" + rel, baked_);
    }
    auto& ref = *f;
    files_[rel] = std::move(f);
    recallInks(rel, ref);
    return ref;
}

void ArtLibrary::readAhead(const std::string& rel) {
    // Asking twice for the same file starts only one read.
    if (files_.count(rel) || ahead_.count(rel)) return;
    // An ArtFile is made from the asset reader alone; nothing else of the
    // library is touched until file() takes it in on the game's thread.
    ahead_[rel] = std::async(std::launch::async, [assets = assets_, rel, baked = baked_] {
        return std::make_unique<ArtFile>(*assets, rel, "assets/" + rel, baked);
    });
}

bool ArtLibrary::ready(const std::string& rel) const {
    if (files_.count(rel)) return true;
    auto a = ahead_.find(rel);
    // A read that failed is ready too; its error comes out of file().
    return a != ahead_.end() && a->second.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

// One line a measured piece: its index, its id, its ink (exactly, as %a).
std::string ArtFile::inkRecord() const {
    // The first line counts all pieces, not just the measured ones listed below it, so
    // adoptInkRecord() can tell whether the record fits this file.
    std::string out = "ink " + std::to_string(pieces_.size()) + "\n";
    char line[256];
    for (const auto& p : pieces_) {
        if (!p->measuredInk()) continue;
        const Rect& r = p->ink();
        std::snprintf(line, sizeof line, "%zu %a %a %a %a ", p->index(), r.x, r.y, r.w, r.h);
        out += line;
        out += p->id();
        out += '\n';
    }
    return out;
}

// Takes in a record written by inkRecord(), all of it or nothing: every line is checked before the
// first ink is adopted. It returns false when the piece count, an index, an id or a number does
// not fit.
bool ArtFile::adoptInkRecord(const std::string& record) {
    std::istringstream in(record);
    std::string word;
    size_t count = 0;
    if (!(in >> word >> count) || word != "ink" || count != pieces_.size()) return false;
    std::vector<std::pair<size_t, Rect>> inks;
    std::string line;
    // Reads past the rest of the heading line, which the extraction above left in the stream.
    std::getline(in, line);
    while (std::getline(in, line)) {
        size_t index = 0;
        double v[4];
        int used = 0;
        // The %n is not counted in sscanf's result, hence 5. It tells where the id begins, and the
        // rest of the line must equal it exactly.
        if (std::sscanf(line.c_str(), "%zu %la %la %la %la %n", &index, &v[0], &v[1], &v[2], &v[3], &used) != 5 ||
            index >= pieces_.size() || line.compare(size_t(used), std::string::npos, pieces_[index]->id()) != 0)
            return false;
        for (double x : v)
            if (!std::isfinite(x)) return false;
        if (v[2] < 0 || v[3] < 0) return false;
        inks.push_back({index, Rect{v[0], v[1], v[2], v[3]}});
    }
    for (auto& [i, r] : inks) pieces_[i]->adoptInk(r);
    return true;
}

void ArtLibrary::setInkStore(InkStore* store, std::set<std::string> relPaths) {
    inkStore_ = store;
    inkFiles_ = std::move(relPaths);
    inksSaved_.clear();
    // Files loaded before the store was set get their inks here; later ones get theirs in file().
    // A null store makes this do nothing.
    for (auto& [rel, f] : files_) recallInks(rel, *f);
}

namespace {
size_t measuredPieces(const ArtFile& f) {
    size_t n = 0;
    for (const auto& p : f.pieces()) n += p->measuredInk();
    return n;
}
}  // namespace

void ArtLibrary::recallInks(const std::string& rel, ArtFile& f) {
    // Baked files are left out, and so are files that were not named in setInkStore().
    if (!inkStore_ || !inkFiles_.count(rel) || f.baked() || f.inkKey().empty()) return;
    if (auto kept = inkStore_->load(f.inkKey())) f.adoptInkRecord(*kept);
    // Remembers how many inks are known after the recall, so that saveInks() writes only when more
    // have been measured since.
    inksSaved_[rel] = measuredPieces(f);
}

void ArtLibrary::saveInks() {
    if (!inkStore_) return;
    for (const std::string& rel : inkFiles_) {
        auto it = files_.find(rel);
        if (it == files_.end() || it->second->baked() || it->second->inkKey().empty()) continue;
        size_t now = measuredPieces(*it->second);
        // Comparing counts is enough because release() keeps the inks. If 40 were recalled and 41
        // are known now, the whole record is written again.
        if (now == inksSaved_[rel]) continue;  // nothing new
        inkStore_->save(it->second->inkKey(), it->second->inkRecord());
        inksSaved_[rel] = now;
    }
}

ArtLibrary::ArtLibrary(std::shared_ptr<const Assets> assets, bool baked) : assets_(std::move(assets)), baked_(baked) {
    if (!assets_) throw std::invalid_argument("ArtLibrary needs somewhere to read the artwork from");
}

bool ArtLibrary::exists(const std::string& rel) const { return assets_->exists(rel); }

// A cheap test that the file is there and usable, without parsing it; a file already loaded has
// passed. Malformed SVG shows up only in file().
void ArtLibrary::check(const std::string& rel) const {
    if (files_.count(rel)) return;
    auto local = assets_->localPath(rel);
    if (!local) {
        // Inside a package: there is no folder or FIFO to be fooled by.
        if (!assets_->exists(rel)) throw ArtError("assets/" + rel, "", "file is missing");
        return;
    }
    // The size limit and the regular file test apply to files on disk, where the name could also
    // lead to a folder or something else that cannot be read as a file.
    FileContents f = checkRegularFile(*local, kMaxFileBytes);
    if (f.kind != FileContents::Read) throw ArtError("assets/" + rel, "", f.reason);
    if (f.size == 0) throw ArtError("assets/" + rel, "", "file is empty");
}

}  // namespace lk
