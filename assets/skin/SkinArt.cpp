// Every drawing of the skin. Each is SVG in the image's own scale-1 pixel
// units; rsvg-convert renders it at the size of the screen scale, so both
// archives come from the same drawing.
#include "assets/skin/SkinArt.h"

#include <cmath>
#include <cstdio>
#include <functional>
#include <map>

namespace skin {

// The name is more than a label: the drawings compare it with "blue" to choose their fixed
// colours, and a palette of any other name takes the black scheme's branches.
Palette BluePalette() {
    return {"blue", "#195CAC", "#104080", "#3070C0", "#EAF0F9", "#80B0F0", "#C7DCF5"};
}

Palette BlackPalette() {
    return {"black", "#808080", "#303030", "#606060", "#EFEBEF", "#FF7100", "#D8D8D8"};
}

namespace {

// A fallback list, tried from left to right. It is written inside a single-quoted attribute, so a
// font name put here must not contain a single quote.
const char* kFont = "Liberation Sans, DejaVu Sans, sans-serif";

// Formats a number for SVG with at most two decimals and no trailing zeros: 12 gives "12.00" and
// then "12", 4.5 gives "4.5". The zero-stripping loop stops at the point, so 100 keeps its own
// zeros and the string cannot run empty.
std::string N(double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%.2f", v);
    std::string s = b;
    while (s.back() == '0') s.pop_back();
    // The point goes only after the zeros behind it have gone; left in place, "12." would reach
    // the path data.
    if (s.back() == '.')
        s.pop_back();
    return s;
}

// The viewBox keeps the drawing in its own units while width and height set the pixels: with w 24
// and ow 48 one unit covers two pixels, stroke widths included. The body goes in as it stands, so
// it must be well-formed markup.
std::string Doc(int w, double h, int ow, int oh, const std::string& body) {
    return "<svg xmlns='http://www.w3.org/2000/svg' width='" + std::to_string(ow) + "' height='" +
           std::to_string(oh) + "' viewBox='0 0 " + std::to_string(w) + " " + N(h) + "'>" + body +
           "</svg>";
}

// A top-to-bottom gradient that a shape uses with the fill "url(#id)". It is measured on the box
// of the shape it fills, so it needs no coordinates. An id may occur once in a picture; two
// drawings that both define "g", such as Panel and Background, cannot be joined in one.
std::string Grad(const std::string& id, const std::string& top, const std::string& bottom) {
    return "<defs><linearGradient id='" + id +
           "' x1='0' y1='0' x2='0' y2='1'><stop offset='0' stop-color='" + top +
           "'/><stop offset='1' stop-color='" + bottom + "'/></linearGradient></defs>";
}

// The extra text is pasted in as further attributes. It must not name one already written here,
// such as fill or rx, because a repeated attribute makes the XML invalid. Only rx is given; SVG
// then uses the same radius for ry.
std::string Rect(double x, double y, double w, double h, double r, const std::string& fill,
                 const std::string& extra = "") {
    return "<rect x='" + N(x) + "' y='" + N(y) + "' width='" + N(w) + "' height='" + N(h) +
           "' rx='" + N(r) + "' fill='" + fill + "' " + extra + "/>";
}

std::string Circle(double cx, double cy, double r, const std::string& fill,
                   const std::string& extra = "") {
    return "<circle cx='" + N(cx) + "' cy='" + N(cy) + "' r='" + N(r) + "' fill='" + fill + "' " +
           extra + "/>";
}

std::string Path(const std::string& d, const std::string& fill, const std::string& extra = "") {
    return "<path d='" + d + "' fill='" + fill + "' " + extra + "/>";
}

// Gives attributes, not an element, so it fits the extra argument of the shape helpers. The round
// caps reach half the width past the ends of a line: at width 2 a line ending at 21 paints up to
// 22, which matters near the picture's edge.
std::string Stroke(const std::string& colour, double width) {
    return "stroke='" + colour + "' stroke-width='" + N(width) +
           "' stroke-linecap='round' stroke-linejoin='round'";
}

// A stroked line drawing in colour c.
std::string Line(const std::string& d, const std::string& c, double w) {
    // The fill is "none" because SVG would otherwise fill the area that an open line encloses.
    return Path(d, "none", Stroke(c, w));
}

// x is the middle of the text and y its baseline, not its top. The text is not escaped, so a
// caption with "<" or "&" would break the document.
std::string Text(double x, double y, double size, const std::string& fill, const std::string& s,
                 const std::string& weight = "bold") {
    return "<text x='" + N(x) + "' y='" + N(y) + "' font-family='" + kFont + "' font-size='" +
           N(size) + "' font-weight='" + weight + "' fill='" + fill + "' text-anchor='middle'>" +
           s + "</text>";
}

// Places a drawing made on a 24-unit grid at (x, y) with the given size.
std::string Place(double x, double y, double size, const std::string& body) {
    // Size 18 gives the scale 0.75: the grid's centre (12, 12) lands 9 units right of x and 9
    // below y, and a stroke of 2 comes out 1.5 wide. N rounds the scale to two decimals, so size
    // 22 uses 0.92.
    return "<g transform='translate(" + N(x) + " " + N(y) + ") scale(" + N(size / 24) + ")'>" +
           body + "</g>";
}

// ---- line glyphs on a 24 grid, drawn in colour c ----

std::string GlyphPerson(const std::string& c) {
    return Circle(12, 8, 4.5, c) + Path("M3.5 21c0-5 3.8-8 8.5-8s8.5 3 8.5 8z", c);
}
// The person behind is drawn at three quarters opacity, which keeps the two figures apart although
// both take the one colour c.
std::string GlyphPeople(const std::string& c) {
    return Circle(8.5, 8, 3.8, c) + Path("M1.5 20c0-4.3 3-7 7-7s7 2.7 7 7z", c) +
           Circle(16.5, 7, 3.2, c, "opacity='.75'") +
           Path("M14 12.5c1-.4 1.6-.5 2.5-.5 3.6 0 6 2.4 6 6.5h-5.2c-.3-2.4-1.4-4.4-3.3-6z", c,
                "opacity='.75'");
}
// The rear bubble's outline follows the front one's edge instead of running beneath it; as it is
// translucent, an overlap would show as a darker patch.
std::string GlyphBubbles(const std::string& c) {
    return Path(
               "M3 4h12a2 2 0 0 1 2 2v7a2 2 0 0 1-2 2H8l-4 3.5V15H3a2 2 0 0 1-2-2V6a2 2 0 0 1 2-2z",
               c) +
           Path(
               "M19 8h2a2 2 0 0 1 2 2v6a2 2 0 0 1-2 2h-1v3l-3.5-3H11a2 2 0 0 1-2-2v-0.5h6a4 4 0 0 "
               "0 4-4z",
               c, "opacity='.75'");
}
std::string GlyphEnvelope(const std::string& c, double w = 2) {
    return Line("M3 6h18v12H3z", c, w) + Line("M3.5 6.5l8.5 7 8.5-7", c, w);
}
// The small circle is a second outline within the same path, and the even-odd rule turns it into a
// hole. The ground shows through there, so the pin suits a tab of any colour.
std::string GlyphPin(const std::string& c) {
    return Path(
        "M12 2a7 7 0 0 1 7 7c0 5-7 13-7 13S5 14 5 9a7 7 0 0 1 7-7zm0 4a3 3 0 1 0 0 6 3 3 0 0 0 "
        "0-6z",
        c, "fill-rule='evenodd'");
}
std::string GlyphGear(const std::string& c) {
    // One tooth at twelve o'clock is repeated at 0, 45 and so on to 315 degrees about the centre
    // (12, 12). Each tooth reaches inward to y 6.5 while the disc's top lies at 4.8, so the disc,
    // drawn last, covers the inner ends. The gear is solid; a caller that wants a hub draws it on
    // top.
    std::string teeth;
    for (int i = 0; i < 8; ++i)
        teeth += "<rect x='10.2' y='1.5' width='3.6' height='5' rx='1' fill='" + c +
                 "' transform='rotate(" + std::to_string(i * 45) + " 12 12)'/>";
    return teeth + Circle(12, 12, 7.2, c);
}
// An outline without a filled face, so the button's own colour shows through, unlike the yellow
// faces of SmileArt.
std::string Smile24(const std::string& c) {
    return Circle(12, 12, 9, "none", Stroke(c, 2)) + Circle(9, 10, 1.4, c) +
           Circle(15, 10, 1.4, c) + Line("M8 14.5c2 2.5 6 2.5 8 0", c, 2);
}

// ---- scroll bar, keyboard, bars ----

std::string ScrollArrow(const Palette& p, bool up) {
    std::string tri = up ? "M3.5 8L6 4.5 8.5 8z" : "M3.5 4.5L6 8 8.5 4.5z";
    return Rect(1, 1, 10, 10, 2.5, p.mid) + Path(tri, "#FFFFFF");
}

// The program writes key captions in white, and in black on a held key: keys
// are dark, held keys light.
std::string Key(const Palette& p, double w, double h, bool active, const std::string& glyph) {
    // The layers go from back to front. The translucent rectangle is half a unit taller than the
    // key's face, ending at h - 1 against h - 1.5, and so shows beneath it as a thin shadow. The
    // face then covers the rest.
    std::string body = (active ? Grad("k", p.light, p.glow) : Grad("k", p.mid, p.deep)) +
                       Rect(0.5, 0.5, w - 1, h - 1.5, 3, p.deep, "opacity='.35'") +
                       Rect(0.5, 0.5, w - 1, h - 2, 3, "url(#k)", Stroke(p.deep, 0.6));
    // Only a key at rest gets the gloss over its upper half; a held key already has the light
    // gradient.
    if (!active)
        body += Rect(1.5, 1.5, w - 3, h / 2.0 - 2, 2, "#FFFFFF", "opacity='.12'");
    return body + glyph;
}

// Marks are centred on the key's width, while their heights are fixed between 5 and 16 units, so
// wider keys need no drawing of their own. A name without a mark gives an empty string, and Key
// then draws a blank key.
std::string KeyGlyph(const std::string& which, int w, const std::string& c) {
    double cx = w / 2.0;
    if (which == "backspace")
        return Path(std::string("M") + N(cx - 7) + " 11l4-4.5h9v9h-9z", "none", Stroke(c, 1.4)) +
               Line(std::string("M") + N(cx - 1) + " 9l3.5 4M" + N(cx + 2.5) + " 9l-3.5 4", c, 1.3);
    if (which == "enter")
        return Line(std::string("M") + N(cx + 5) + " 6v5h-9", c, 1.6) +
               Path(std::string("M") + N(cx - 5.5) + " 11l3.5-3v6z", c);
    if (which == "shift")
        return Path(std::string("M") + N(cx) + " 5l6 6h-3.2v5h-5.6v-5H" + N(cx - 6) + "z", "none",
                    Stroke(c, 1.4));
    // The space key's caption "пробел" is the program's; the image has no mark.
    return "";
}

// The drawn width of the chat tool bar's buttons inside their pictures.
constexpr double kToolButtonWidth = 60;

// An active button uses the accent at both ends of the gradient, which makes it flat while the
// drawing steps stay the same. The icon comes last so that the gloss does not veil it.
std::string BarButton(const Palette& p, double w, double h, bool active, const std::string& icon) {
    std::string top = active ? p.accent : p.mid;
    std::string bottom = active ? p.accent : p.deep;
    return Grad("b", top, bottom) + Rect(1, 1, w - 2, h - 2, 5, "url(#b)") +
           Rect(1.5, 1.5, w - 3, h / 2.0 - 1, 4, "#FFFFFF", "opacity='.12'") + icon;
}

std::string WordButton(const Palette& p, bool active, const std::string& word) {
    std::string top = active ? p.accent : p.mid;
    std::string bottom = active ? p.accent : p.deep;
    // In the blue scheme an active button carries dark ink on the accent; all other cases stay
    // white. The measures suit a picture 100 units wide: the shape runs from 6.5 to 93.5, and the
    // caption is centred at 50.
    std::string ink = active && p.name == "blue" ? p.deep : "#FFFFFF";
    // The shape keeps 6 units clear at both ends: the keyboard buttons of the
    // phone and connection screens reach that far into the picture's cell.
    return Grad("b", top, bottom) + Rect(6.5, 0.5, 87, 24, 6, "url(#b)") +
           Rect(7.5, 1.5, 85, 11, 5, "#FFFFFF", "opacity='.14'") + Text(50, 17, 12, ink, word);
}

// The program writes the tab's caption over the lower part of the picture:
// in the blue scheme in 0x4C6DA0, which only a near-white ground makes
// readable, so both blue tabs are light and the active one is marked by its
// frame; in the black scheme the caption is white on a dark tab.
std::string Tab(const Palette& p, bool active, const std::string& which) {
    const bool blue = p.name == "blue";
    // The ink follows the ground: dark on the light blue-scheme tabs, light on the dark ones, with
    // the active tab's ink the stronger of the black scheme's two.
    std::string ink = blue ? (active ? p.key : p.deep) : (active ? "#FFFFFF" : "#D0D0D0");
    // Stays empty for a name that is not listed, which leaves a tab without a picture. A glyph is
    // placed at 46 with size 18, so its middle is 55, the middle of the outline that runs from 4
    // to 106.
    std::string glyph;
    if (which == "cnt")
        glyph = GlyphPeople(ink);
    if (which == "dlg")
        glyph = GlyphBubbles(ink);
    if (which == "mail")
        glyph = GlyphEnvelope(ink);
    if (which == "map")
        glyph = GlyphPin(ink);
    // The outline leaves the bottom edge open, where the caption runs.
    const std::string outline = "M4 34V7a6 6 0 0 1 6-6h90a6 6 0 0 1 6 6v27";
    // The closing "z" adds the bottom edge for the fill; the frame is stroked along the open
    // outline instead.
    const std::string shape = outline + "z";
    // Keeps its empty value for a resting tab of the black scheme, where the glyph alone is drawn
    // and whatever lies under the picture shows through.
    std::string back;
    if (blue && active)
        back = Grad("t", "#FFFFFF", "#F8FAFD") + Path(shape, "url(#t)") +
               Path(outline, "none", Stroke(p.key, 2));
    else if (blue)
        back = Path(shape, "#F6F9FD");
    else if (active)
        back = Grad("t", "#5C5C5C", "#404040") + Path(shape, "url(#t)") +
               Path(outline, "none", Stroke(p.accent, 1.2));
    // The glyph keeps above the caption's line.
    return back + Place(46, 2, 18, glyph);
}

// ---- status icons: the maker's network is a round badge, ICQ a flower ----

struct StatusLook {
    // Empty for a state that has no drawing; StatusIcon tests this field to tell.
    std::string fill;
    std::string mark;  // drawn over the shape, 16 grid
    // The shape is white with the colour on its rim. StatusIcon then draws its own dot in the
    // middle and returns before mark would be added.
    bool hollow = false;
};

// Chooses colour and mark by the state's exact name, the same for both networks; StatusIcon adds
// the shape that tells the networks apart. The marks are white and centred on (8, 8), so they sit
// on the badge and on the flower's heart alike.
StatusLook Status(const std::string& s) {
    const std::string w = "#FFFFFF";
    if (s == "online")
        return {"#2FB344", ""};
    if (s == "chat")
        return {"#1E9BE0", Circle(5.2, 8, 1.1, w) + Circle(8, 8, 1.1, w) + Circle(10.8, 8, 1.1, w)};
    if (s == "away")
        return {"#F2A516", Line("M8 4.6V8l2.4 1.6", w, 1.5)};
    if (s == "na")
        return {"#E0661A", Line("M8 4.6V8h-2.6", w, 1.5)};
    if (s == "dnd")
        return {"#DC3328", Rect(4.3, 7, 7.4, 2, 0.8, w)};
    if (s == "invisible")
        return {"#8FA4BC", Circle(8, 8, 2.2, "#FFFFFF"), true};
    if (s == "offline")
        return {"#A2A2A2", Line("M5.9 5.9l4.2 4.2M10.1 5.9l-4.2 4.2", w, 1.5)};
    if (s == "gray")
        return {"#B8B8B8", Text(8, 11.3, 9, w, "?")};
    if (s == "connecting")
        return {"#3B86D8",
                Line("M11 6.2A3.6 3.6 0 1 0 11.4 9.5", w, 1.4) + Path("M9.2 5l3 .2-.6 2.9z", w)};
    // An unknown state travels up as an empty string: through StatusIcon and Common to ArtSvg,
    // which then makes no document.
    return {"", ""};
}

std::string StatusIcon(const std::string& net, const std::string& state) {
    StatusLook l = Status(state);
    if (l.fill.empty())
        return "";
    // The last two of the eight digits are the opacity: 40 is 64 of 255, about a quarter, which
    // darkens the rim whatever the state's colour.
    std::string edge = "#00000040";
    std::string shape;
    if (net == "icq") {
        // Five petals around a heart: ICQ's flower.
        for (int i = 0; i < 5; ++i) {
            // Petals stand 72 degrees apart, and the -90 puts the first one on top, since y grows
            // downwards: i = 0 gives the centre (8, 3.6), i = 1 about (12.18, 6.64). With distance
            // 4.4, radius 3.3 and half the 0.6 stroke a filled petal reaches exactly 8 units, the
            // edge of the 16 grid.
            double a = (i * 72 - 90) * M_PI / 180;
            shape += Circle(8 + 4.4 * std::cos(a), 8 + 4.4 * std::sin(a), 3.3,
                            l.hollow ? "#FFFFFF" : l.fill,
                            Stroke(l.hollow ? l.fill : "#00000030", l.hollow ? 1.1 : 0.6));
        }
        // Drawn after the petals, because their rims cross near the middle; the heart hides those
        // crossings and gives the mark an even ground.
        shape += Circle(8, 8, 3.9, l.hollow ? "#FFFFFF" : l.fill);
        if (l.hollow)
            return shape + Circle(8, 8, 1.8, l.fill);
    } else {
        // A round badge with a highlight ring.
        if (l.hollow)
            return Circle(8, 8, 6.3, "#FFFFFF",
                          Stroke(l.fill, 1.6) + " stroke-dasharray='2.6 1.6'") +
                   Circle(8, 8, 2.3, l.fill);
        // The inner ring has no fill, so it lies on the badge as a highlight without changing the
        // colour inside. The rim reaches 7.4 units from the centre and stays within the 16 grid.
        shape = Circle(8, 8, 7, l.fill, Stroke(edge, 0.8)) +
                Circle(8, 8, 5.6, "none", Stroke("#FFFFFF", 0.7) + " opacity='.45'");
    }
    return shape + l.mark;
}

// ---- menu icons: white line glyphs with one colour accent ----

std::string MenuIcon(const std::string& n) {
    // All icons are laid out on a 24-unit grid. Names are compared whole, so the order of the
    // tests does not matter, and an unknown name falls through to the empty string at the end.
    const std::string w = "#FFFFFF";
    const std::string gold = "#FFC233", green = "#4CD964", red = "#FF5A4E", sky = "#6EC3FF";
    // The gear has no hole of its own, so a dark disc is laid on it as the hub.
    if (n == "options")
        return GlyphGear(w) + Circle(12, 12, 3, "#3A4A60");
    // The white rim separates the status dot from the white figure's shoulder, which it overlaps.
    if (n == "status")
        return GlyphPerson(w) + Circle(18.5, 17.5, 4.5, green, Stroke("#FFFFFF", 1.2));
    if (n == "exit")
        return Line("M13 4H5v16h8", w, 2) + Line("M10 12h11M17 8l4 4-4 4", red, 2.2);
    if (n == "connect")
        return Line("M4 20l4-4M20 4l-4 4", w, 2) + Path("M7 12l5 5 3-3a3.5 3.5 0 0 0-5-5z", w) +
               Path("M12 7l5 5 3-3a3.5 3.5 0 0 0-5-5z", green) +
               Line("M10.5 9.5l-2 2M14.5 13.5l-2 2", w, 1.6);
    if (n == "korvina")
        return Circle(12, 12, 9, sky) + Path("M7 7.5h2.6l2.4 6.5 2.4-6.5H17l-4 9.5h-2z", w);
    if (n == "contacts")
        return GlyphPeople(w);
    if (n == "back")
        return Line("M20 12H5M11 6l-6 6 6 6", w, 2.4);
    if (n == "wakeup")
        return Circle(12, 13, 7.5, "none", Stroke(w, 2)) + Line("M12 9v4l3 2", gold, 2) +
               Line("M3.5 6l3-3M20.5 6l-3-3M7 21l-1.5 1.5M17 21l1.5 1.5", w, 2);
    if (n == "sms")
        return Rect(5, 2, 11, 20, 2, "none", Stroke(w, 2)) + Line("M9 18.5h3", w, 1.6) +
               Path("M12 7h9a1.5 1.5 0 0 1 1.5 1.5v5a1.5 1.5 0 0 1-1.5 1.5h-4l-3 2.5V15h-1z", gold);
    if (n == "general_options")
        return Line("M4 6h16M4 12h16M4 18h16", w, 2) + Circle(9, 6, 2.4, gold) +
               Circle(15, 12, 2.4, gold) + Circle(7, 18, 2.4, gold);
    if (n == "profiles")
        return Rect(2, 5, 20, 14, 2.5, "none", Stroke(w, 2)) + Circle(8, 11, 2.5, gold) +
               Path("M4.5 17c0-2.5 1.6-3.6 3.5-3.6s3.5 1.1 3.5 3.6z", gold) +
               Line("M14 10h5M14 14h4", w, 1.8);
    if (n == "interface")
        return Rect(3, 4, 18, 16, 2, "none", Stroke(w, 2)) + Line("M3 8.5h18", w, 2) +
               Rect(6, 11, 5, 6, 1, sky) + Line("M13.5 12h4.5M13.5 15.5h3", w, 1.6);
    if (n == "contact_list")
        return Circle(5, 6, 2, green) + Circle(5, 12, 2, gold) + Circle(5, 18, 2, red) +
               Line("M10 6h10M10 12h10M10 18h10", w, 2);
    if (n == "notify")
        return Path("M12 3a6 6 0 0 1 6 6v4.5l2 3.5H4l2-3.5V9a6 6 0 0 1 6-6z", w) +
               Path("M9.5 19a2.5 2.5 0 0 0 5 0z", gold);
    // This name has a space where others have an underscore; it must equal the picture's file name
    // without the extension. The figure is shrunk to 22 and moved 2 to the left, which clears the
    // upper right for the plus.
    if (n == "add contact")
        return Place(-2, 1, 22, GlyphPerson(w)) + Line("M19 5v8M15 9h8", green, 2.4);
    if (n == "mail")
        return GlyphEnvelope(w);
    if (n == "say")
        return Path("M3 9h4l8-5v16l-8-5H3z", w) +
               Line("M18 8.5a5 5 0 0 1 0 7M20.5 6a8.5 8.5 0 0 1 0 12", gold, 1.8);
    if (n == "send")
        return Path("M2.5 11L21 3l-5.5 18-4.2-7.3z", w) +
               Path("M11.3 13.7L21 3", "none", Stroke("#3A4A60", 1.4));
    if (n == "edit_phone")
        return Rect(3, 2, 11, 20, 2, "none", Stroke(w, 2)) + Line("M7 18.5h3", w, 1.6) +
               Path("M20.5 7.5l2 2-8 8-3 1 1-3z", gold);
    if (n == "delete")
        return Line("M4 6.5h16M9.5 6V3.5h5V6", w, 2) + Path("M6 8h12l-1 13H7z", w) +
               Line("M10 11v7M14 11v7", "#3A4A60", 1.4);
    if (n == "history")
        return Path("M4.5 12a7.5 7.5 0 1 0 2.2-5.3", "none", Stroke(w, 2)) +
               Path("M3 4v5.5h5.5z", w) + Line("M12 8v4.5l3 2", gold, 2);
    if (n == "load_avatar")
        return Rect(2, 3, 15, 14, 2, "none", Stroke(w, 2)) + Path("M4 15l4-5 3 3.5 2-2 3 3.5z", w) +
               Line("M20 11v10M16.5 17.5l3.5 3.5 3.5-3.5", green, 2.2);
    if (n == "profile_info")
        return Circle(12, 12, 9.5, w) + Circle(12, 7.3, 1.6, "#2F5D9A") +
               Rect(10.6, 10, 2.8, 8, 1, "#2F5D9A");
    // The same clock as for "history", but with a single hand: the second would run into the red
    // disc, whose left edge is at 12.5. A change to the clock's outline belongs in both places.
    if (n == "delete_history")
        return Path("M4.5 12a7.5 7.5 0 1 0 2.2-5.3", "none", Stroke(w, 2)) +
               Path("M3 4v5.5h5.5z", w) + Line("M12 8v4", w, 2) + Circle(17.5, 17.5, 5, red) +
               Line("M15.5 15.5l4 4M19.5 15.5l-4 4", w, 1.6);
    if (n == "close_dialog")
        return GlyphBubbles(w) + Circle(18, 17, 5, red, Stroke("#FFFFFF", 1)) +
               Line("M16 15l4 4M20 15l-4 4", w, 1.6);
    // The status bar's buttons are near white (0xA0FFFFFF over the page):
    // its pictures are drawn in dark ink with dark accents.
    const std::string ink = "#23395D", darkGreen = "#1E8E3E", darkGold = "#A86F00";
    // Both states share one drawing, and only the frame's fill differs, so the button does not
    // shift when it becomes active.
    if (n == "bar_avatar" || n == "bar_avatar_active")
        return Rect(3, 3, 18, 18, 4, n == "bar_avatar" ? "none" : sky, Stroke(ink, 2)) +
               Circle(12, 10, 3.2, ink) + Path("M6 19.5c.5-3.5 3-5 6-5s5.5 1.5 6 5z", ink);
    // The badge is grey here and green in the active picture; place and size are the same.
    if (n == "bar_online")
        return GlyphPerson(ink) + Circle(18.5, 17.5, 4.5, "#8A8A8A", Stroke(w, 1.2));
    if (n == "bar_online_active")
        return GlyphPerson(ink) + Circle(18.5, 17.5, 4.5, darkGreen, Stroke(w, 1.2));
    if (n == "bar_account")
        return Circle(8, 12, 5, "none", Stroke(ink, 2.4)) +
               Line("M13 12h9M19 12v4M22 12v3", darkGold, 2.4);
    // The speaker is shared; the plain name adds a red cross and the active one adds the sound
    // waves.
    if (n == "bar_sound" || n == "bar_sound_active") {
        std::string g = Path("M3 9h4l6-5v16l-6-5H3z", ink);
        if (n == "bar_sound")
            return g + Line("M16 9l5 6M21 9l-5 6", "#D12F22", 2);
        return g + Line("M16 8.5a5 5 0 0 1 0 7M18.8 6a8.5 8.5 0 0 1 0 12", darkGreen, 2);
    }
    return "";
}

// ---- smiles: a yellow face with its own features ----

const std::string kInk = "#5A3A00";

std::string Face(const std::string& fill = "#FFD23F", const std::string& edge = "#C58A00") {
    return "<defs><radialGradient id='f' cx='.4' cy='.35' r='.7'><stop offset='0' "
           "stop-color='#FFF1A8'/>"
           "<stop offset='1' stop-color='" +
           fill + "'/></radialGradient></defs>" + Circle(10, 10.5, 8.6, "url(#f)", Stroke(edge, 1));
}
// The eyes mirror each other about x 10, the middle of the face. They are 1.35 times as tall as
// wide; y moves both, which makes room for brows.
std::string Eyes(double y = 8.8, double r = 1.3) {
    return "<ellipse cx='7' cy='" + N(y) + "' rx='" + N(r) + "' ry='" + N(r * 1.35) + "' fill='" +
           kInk + "'/><ellipse cx='13' cy='" + N(y) + "' rx='" + N(r) + "' ry='" + N(r * 1.35) +
           "' fill='" + kInk + "'/>";
}
std::string HappyEyes() {
    return Line("M5.6 9.2q1.4-1.8 2.8 0M11.6 9.2q1.4-1.8 2.8 0", kInk, 1.1);
}
std::string SmileMouth() {
    return Line("M6.3 12.6q3.7 3.6 7.4 0", kInk, 1.1);
}
std::string Grin() {
    return Path("M5.5 11.8h9q-.6 5-4.5 5t-4.5-5z", "#8B1E1E", Stroke(kInk, 0.8)) +
           Path("M6.2 12.3h7.6v1.2H6.2z", "#FFFFFF");
}
std::string Cheeks() {
    return Circle(4.6, 12.2, 1.5, "#FF8080", "opacity='.6'") +
           Circle(15.4, 12.2, 1.5, "#FF8080", "opacity='.6'");
}
std::string Tongue() {
    return Path("M8.3 13.5h3.4v2a1.7 1.7 0 0 1-3.4 0z", "#F0506E", Stroke("#A02040", 0.5));
}
// The point (x, y) is above the heart, not in its middle: it spans 3 × s to either side and its
// tip lies 5.6 × s below. Heart(7, 7, .8) therefore runs from 4.6 to 9.4 and ends at 11.48.
std::string Heart(double x, double y, double s, const std::string& c = "#E8304A") {
    return "<path transform='translate(" + N(x) + " " + N(y) + ") scale(" + N(s) +
           ")' d='M0 1.8C-1.5 0-3 .4-3 2s3 3.6 3 3.6S3 3.6 3 2 1.5 0 0 1.8z' fill='" + c + "'/>";
}
std::string Hand(double x, double y) {
    return Circle(x, y, 2.3, "#FFD23F", Stroke("#C58A00", 0.8));
}

// Later shapes cover earlier ones, so what belongs behind the head is written before the face and
// what belongs in front after it. An unknown name gives an empty string.
std::string SmileArt(const std::string& n) {
    // The ordinary yellow face. Drawings in another colour call Face themselves rather than add to
    // this one, since two faces would define the same gradient twice.
    std::string f = Face();
    if (n == "smile")
        return f + Eyes() + SmileMouth();
    // The halo comes first: the head's disc starts at y 1.9, so it hides the front of the ring at
    // 4 and leaves the back at 0.6 in view.
    if (n == "angel")
        return "<ellipse cx='10' cy='2.3' rx='5.5' ry='1.7' fill='none' stroke='#F5C400' "
               "stroke-width='1.2'/>" +
               Face() + Eyes() + Line("M7 13q3 2.2 6 0", kInk, 1);
    // The eyes are lowered to y 10 and made smaller, to stay clear of the slanted brows above
    // them.
    if (n == "bad")
        return Face("#B5D65A", "#6E8F1E") + Line("M5.5 8.8l2.8-.8M14.5 8.8l-2.8-.8", kInk, 1) +
               Eyes(10, 1) + Line("M6.5 14.8q1.7-1.6 3.5 0t3.5 0", "#4E6A10", 1.1);
    if (n == "biggrin")
        return f + HappyEyes() + Grin();
    if (n == "blum")
        return f + Line("M5.6 9.6l2.6-1.2-2.6-1.2M14.4 9.6l-2.6-1.2 2.6-1.2", kInk, 1.1) +
               Line("M6.5 12.5h7", kInk, 1.1) + Tongue();
    if (n == "blush")
        return f + Cheeks() + HappyEyes() + Line("M8 13q2 1.3 4 0", kInk, 1);
    if (n == "cray")
        return f + Line("M5.6 8.4q1.4 1.4 2.8 0M11.6 8.4q1.4 1.4 2.8 0", kInk, 1.1) +
               Path("M6.5 10v6.5q.8.8 1.6 0V10zM11.9 10v6.5q.8.8 1.6 0V10z", "#5CB8FF") +
               Line("M8.5 14.8q1.5-1.2 3 0", kInk, 1);
    if (n == "crazy")
        return f +
               Line(
                   "M7 8.8a.5.5 0 1 1 .5.5a1.1 1.1 0 1 1 -1.1-1.1a1.8 1.8 0 1 1 1.8 1.8M13 "
                   "8.8a.5.5 0 1 0 -.5.5a1.1 1.1 0 1 0 1.1-1.1a1.8 1.8 0 1 0 -1.8 1.8",
                   kInk, .8) +
               Line("M6 14q1-1.5 2 0t2 0 2 0 2 0", kInk, 1);
    // The arms are drawn before the face so that their inner ends disappear behind its edge; the
    // notes come last and stay whole.
    if (n == "dance")
        return Line("M3 14l-2-4M17 14l2-4", "#C58A00", 1.2) + f + HappyEyes() + SmileMouth() +
               Path("M16.5 1.5v4.2a1 1 0 1 1-.8-1V1.5z", "#7040C0") +
               Path("M2.5 2.5v4.2a1 1 0 1 1-.8-1V2.5z", "#7040C0");
    // The horns start inside the head's outline and go first, so the face covers their roots.
    if (n == "diablo")
        return Path("M3.5 5L2.5 .8 7 3.3zM16.5 5l1-4.2L13 3.3z", "#A01818") +
               Face("#E8453C", "#8E1010") + Line("M5 7l3.5 1.5M15 7l-3.5 1.5", "#3A0000", 1.2) +
               Eyes(9.8, 1) + Line("M6 12.6q4 3.6 8 0", "#3A0000", 1.2);
    if (n == "dirol")
        return f + Path("M3.3 7.5h13.4v1.2l-1 2.6h-4.2l-1.1-2h-.8l-1.1 2H4.3l-1-2.6z", "#1A1A1A") +
               Line("M4.5 8.5l1.5-.5", "#FFFFFF", .6) + SmileMouth();
    if (n == "drinks")
        return Face() + HappyEyes() + Line("M5.8 12.6q2.7 2.6 5.4 0", kInk, 1.1) +
               Path("M13 10.5h5.5l-.6 8h-4.3z", "#FFB52E", Stroke("#8A5A00", 0.6)) +
               Path("M13 10.5h5.5l-.2 2h-5.1z", "#FFFFFF");
    // The pupils are moved 0.8 towards the nose from the middles of the eyes, 7 to 7.8 and 13 to
    // 12.2, which gives the squint.
    if (n == "fool")
        return f + Circle(7, 8.8, 2, "#FFFFFF", Stroke(kInk, 0.7)) +
               Circle(13, 8.8, 2, "#FFFFFF", Stroke(kInk, 0.7)) + Circle(7.8, 8.8, .9, kInk) +
               Circle(12.2, 8.8, .9, kInk) + Line("M6 12.8q4 2.4 8 0", kInk, 1) + Tongue();
    if (n == "give_rose")
        return f + HappyEyes() + Line("M6.5 12.5q2.5 2.2 5 0", kInk, 1) +
               Line("M13 19l3.5-8", "#2F8F2F", 1.2) +
               Path(
                   "M16.5 11.3c-1.8 0-2.7-1.5-2.2-3.1l1.1.7.6-1.7 1 1.1 1-1.1.5 1.7 1.1-.7c.5 "
                   "1.6-1.3 3.1-3.1 3.1z",
                   "#E02040");
    if (n == "good")
        return Face() + HappyEyes() + Line("M5.8 12.6q3.2 3 6.4 0", kInk, 1.1) +
               Path(
                   "M13.5 19.5v-5h1.4l1.8-3.8q1.4 0 1.2 1.6l-.3 1.6h1.8q1 .2.8 1.3l-.8 3.3q-.3 "
                   "1-1.3 1z",
                   "#FFD23F", Stroke("#A06800", 0.8));
    if (n == "kiss_mini")
        return f + HappyEyes() + Path("M9 12.5q1.4-.8 2 .5-.4 1 .6 1.5-.6 1.2-2 .5z", "#E8304A") +
               Heart(16, 3, .9);
    if (n == "man_in_love")
        return f + Heart(7, 7, .8) + Heart(13, 7, .8) + SmileMouth();
    if (n == "mocking")
        return f + Line("M5.6 8.8l2.8-.8M14.4 8.8l-2.8-.8", kInk, 1.1) +
               Path("M5.8 12.5q4.2 2.2 8.4 0", kInk, Stroke(kInk, 1)) +
               Path("M8 13.4h4.4v3a2.2 2.2 0 0 1-4.4 0z", "#F0506E", Stroke("#A02040", 0.5)) +
               Line("M10.2 13.8v2.2", "#A02040", .5);
    // The headband ends at x 1.8 and 18.2, within the two ear cups, which are drawn after it and
    // hide its ends.
    if (n == "music")
        return f + HappyEyes() + SmileMouth() +
               Path("M1.8 9.2a8.3 8.3 0 0 1 16.4 0", "none", Stroke("#333", 1.4)) +
               Rect(.6, 8.4, 2.6, 5, 1.2, "#333") + Rect(16.8, 8.4, 2.6, 5, 1.2, "#333");
    if (n == "nea")
        return Line("M1 7q-1 3.5 0 7M19 7q1 3.5 0 7", "#C58A00", .9) + f +
               Line("M5.6 8.8h2.8M11.6 8.8h2.8", kInk, 1.2) + Line("M7.5 13.5h4", kInk, 1.1) +
               Rect(14.6, 7.5, 2.6, 8, 1.3, "#FFD23F", Stroke("#A06800", .7)) +
               Circle(16.2, 16.6, 2.8, "#FFD23F", Stroke("#A06800", .7));
    if (n == "pardon")
        return f + Line("M5.5 6.2l2.6-.8M14.5 6.2l-2.6-.8", kInk, 1) + Eyes() +
               Line("M7.5 13.8q2.5-1.2 5 0", kInk, 1) + Hand(2, 15) + Hand(18, 15);
    // Only the face is turned, 28 degrees anticlockwise about its own centre (10, 10.5). The tears
    // follow the closing group tag and so stay upright, at places chosen for the tilted eyes.
    if (n == "rofl")
        return "<g transform='rotate(-28 10 10.5)'>" + f +
               Line("M5.4 9.4l2.6-1-2.6-1M14.6 9.4l-2.6-1 2.6-1", kInk, 1) + Grin() + "</g>" +
               Path("M3.2 10.8q-.9 2 0 2.6.9-.6 0-2.6zM15.6 4.8q-.9 2 0 2.6.9-.6 0-2.6z",
                    "#5CB8FF");
    // The pupils sit 1.4 above the middles of the eyes, and this offset alone makes the upward
    // look.
    if (n == "rolleyes")
        return f + Circle(7, 8.8, 2.2, "#FFFFFF", Stroke(kInk, 0.7)) +
               Circle(13, 8.8, 2.2, "#FFFFFF", Stroke(kInk, 0.7)) + Circle(7, 7.4, 1, kInk) +
               Circle(13, 7.4, 1, kInk) + Line("M7.5 14h5", kInk, 1.1);
    if (n == "sad")
        return f + Eyes() + Line("M6.5 15q3.5-3 7 0", kInk, 1.1) +
               Line("M5.2 7.4l2.6-1M14.8 7.4l-2.6-1", kInk, .9);
    if (n == "scratch_one-s_head")
        return f + Eyes(9.2, 1.1) + Line("M7 14q1.5-1 3 0t3 0", kInk, 1) + Hand(15.5, 3.3) +
               Line("M13.6 1.6l1 1.2M15.6 .8l.5 1.4", "#C58A00", .7) +
               Text(3, 5.5, 6, "#7040C0", "?");
    if (n == "shok")
        return f + Circle(7, 8.3, 2, "#FFFFFF", Stroke(kInk, .7)) +
               Circle(13, 8.3, 2, "#FFFFFF", Stroke(kInk, .7)) + Circle(7, 8.3, .8, kInk) +
               Circle(13, 8.3, .8, kInk) +
               "<ellipse cx='10' cy='14.3' rx='1.8' ry='2.4' fill='#8B1E1E'/>";
    if (n == "shout")
        return f + Line("M5.4 7.2l2.8 1.4M14.6 7.2l-2.8 1.4", kInk, 1.2) + Eyes(9.8, .9) +
               "<ellipse cx='10' cy='14.5' rx='3.6' ry='3' fill='#8B1E1E' stroke='" + kInk +
               "' stroke-width='.7'/>" + Line("M17.5 12.5h2M17 15.5l2 1M17 9.5l2-1", "#E02020", 1);
    // The question mark is written out here instead of through Text, which has no way to add the
    // white outline that lifts it off the yellow face.
    if (n == "unknw")
        return f + Eyes() + Line("M7.5 14h5", kInk, 1.1) + "<text x='16.5' y='8' font-family='" +
               std::string(kFont) +
               "' font-size='9' font-weight='bold' fill='#3060C0' stroke='#FFFFFF' "
               "stroke-width='.6' text-anchor='middle'>?</text>";
    if (n == "wacko2")
        return f + Circle(7, 8.8, 2.4, "#FFFFFF", Stroke(kInk, .7)) +
               Circle(13.3, 9.3, 1.4, "#FFFFFF", Stroke(kInk, .7)) + Circle(7.6, 9.5, 1, kInk) +
               Circle(13, 9, .6, kInk) + Line("M6 14q2 1.5 4-.6t4 .4", kInk, 1.1);
    if (n == "wink")
        return f + Circle(7, 8.8, 1.3, kInk) + Line("M11.6 9q1.4-1 2.8 0", kInk, 1.2) +
               SmileMouth();
    // Arms and hands go before the face, so the arms seem to rise from behind it.
    if (n == "yahoo")
        return Line("M4.5 12.5L1 4M15.5 12.5L19 4", "#C58A00", 1.4) + Hand(1.4, 3.5) +
               Hand(18.6, 3.5) + Face() + HappyEyes() + Grin();
    if (n == "boian")
        return f + HappyEyes() + Line("M7.5 12h5", kInk, 1) +
               Path("M2 13.5h16v6H2z", "#B03030", Stroke("#601010", .6)) +
               Line("M5 13.5v6M8 13.5v6M11 13.5v6M14 13.5v6", "#F2D080", .8) +
               Rect(.5, 13, 2, 7, .5, "#333") + Rect(17.5, 13, 2, 7, .5, "#333");
    if (n == "kut")
        return f + Circle(7, 8.8, 2.1, kInk) + Circle(13, 8.8, 2.1, kInk) +
               Circle(7.7, 8, .8, "#FFFFFF") + Circle(13.7, 8, .8, "#FFFFFF") + Cheeks() +
               Line("M8.8 12.8q.6.8 1.2 0 .6.8 1.2 0", kInk, .9);
    return "";
}

// ---- the rest, one by one ----

std::string Splash(const Palette& p) {
    // The layout is fixed to 240 by 320 units, and no size is passed in; the pixels come from Doc.
    bool blue = p.name == "blue";
    std::string top = blue ? "#2A73C8" : "#5A5A5A", bottom = blue ? "#0C3466" : "#1C1C1C";
    std::string mark = blue ? "#FFFFFF" : p.accent;
    std::string s = Grad("s", top, bottom) + Rect(0, 0, 240, 320, 0, "url(#s)");
    // Two faint discs that run past the picture on purpose: the first reaches x 290 and is cut off
    // at the viewBox edge.
    s += Circle(200, 40, 90, "#FFFFFF", "opacity='.06'") +
         Circle(30, 300, 110, "#FFFFFF", "opacity='.05'");
    // The mark: two wheels joined by a speech-bubble tail, the client's "ride".
    s += Circle(120, 125, 46, "#FFFFFF", "opacity='.12'");
    s += Path(
        "M84 100h72a10 10 0 0 1 10 10v30a10 10 0 0 1-10 10h-44l-18 14v-14H84a10 10 0 0 "
        "1-10-10v-30a10 10 0 0 1 10-10z",
        mark);
    // The wheels need contrast with the bubble under them: key colour on the white bubble of the
    // blue scheme, white on the accent-coloured one of the black scheme.
    s += Circle(103, 125, 9, "none", Stroke(blue ? p.key : "#FFFFFF", 3)) +
         Circle(137, 125, 9, "none", Stroke(blue ? p.key : "#FFFFFF", 3)) +
         Line("M103 125l10-13h14l10 13M113 112l8 13", blue ? p.key : "#FFFFFF", 2.4);
    s += Text(120, 206, 30, "#FFFFFF", "Velotak") +
         Text(120, 228, 11, "#FFFFFF", "мессенджер", "normal");
    return s;
}

std::string Background(const Palette& p) {
    bool blue = p.name == "blue";
    std::string s = Grad("g", blue ? "#F4F8FD" : "#F6F6F6", blue ? "#C9DBF2" : "#D2D2D2") +
                    Rect(0, 0, 240, 320, 0, "url(#g)");
    std::string tint = blue ? "#5C93D6" : "#8A8A8A";
    // The shapes use one tint at low opacity, so where they overlap the ground gets a little
    // darker, and the gradient stays visible through them.
    s += Circle(210, 260, 90, tint, "opacity='.10'") + Circle(40, 330, 70, tint, "opacity='.08'") +
         Circle(250, 90, 60, tint, "opacity='.06'");
    s += Path("M0 250C60 220 150 290 240 240V320H0z", tint, "opacity='.08'");
    return s;
}

std::string Panel(const Palette& p, double w, double h, bool roundBottom) {
    bool blue = p.name == "blue";
    std::string s = Grad("g", "#FFFFFF", blue ? "#E4ECF7" : "#E8E8E8");
    // Without a round bottom the rectangle is made 8 units taller than the picture instead of 1
    // shorter. For h 100 it ends at 108.5 and its corners begin at 100.5, below the visible edge,
    // so the sides run straight down to the bottom.
    s += Rect(0.5, 0.5, w - 1, h - (roundBottom ? 1 : -8), 8, "url(#g)",
              Stroke(blue ? "#9DB4D3" : "#A0A0A0", 1));
    // The coloured strip is a plain rectangle, and the clip cuts its upper corners to the panel's
    // curve. Just the shape of a clip counts; its black fill is never painted.
    s += "<clipPath id='c'>" + Rect(0.5, 0.5, w - 1, h, 8, "#000") + "</clipPath>";
    s += Rect(0, 0, w, 5, 0, p.key, "clip-path='url(#c)'");
    return s;
}

// A panel that carries white text.
std::string DarkPanel(const Palette& p, double w, double h) {
    bool blue = p.name == "blue";
    std::string s = Grad("g", blue ? "#1F5CA8" : "#4A4A4A", blue ? "#0C3466" : "#1C1C1C");
    s += Rect(0.5, 0.5, w - 1, h - 1, 8, "url(#g)", Stroke(p.deep, 1));
    s += "<clipPath id='c'>" + Rect(0.5, 0.5, w - 1, h, 8, "#000") + "</clipPath>";
    // The strip goes over the panel's fill, so it must come after it. The blue scheme takes the
    // accent here, unlike Panel, which uses the key colour in both schemes.
    s += Rect(0, 0, w, 5, 0, blue ? p.accent : p.key, "clip-path='url(#c)'");
    return s;
}

// Built up from a shadow 0.8 lower than the button, the coloured disc, a white gloss that fades to
// nothing, and the glyph. The glyph keeps its 24-unit size and, placed at 8, is centred on 20 like
// the discs.
std::string RoundButton(const std::string& fill, const std::string& glyph) {
    return Grad("r", "#FFFFFF", "#00000000") + Circle(20, 20.8, 18, "#000000", "opacity='.18'") +
           Circle(20, 20, 18, fill) + Circle(20, 20, 18, "url(#r)", "opacity='.25'") +
           Place(8, 8, 24, glyph);
}

// The ground fills the whole 45 by 45 picture, so no part is left transparent. The glyphs are
// centred on 22.5: 4.5 plus half of 36, and 3.5 plus half of 38.
std::string AvatarJpg(const std::string& what) {
    std::string s = Grad("a", "#DDE4EC", "#B7C3D1") + Rect(0, 0, 45, 45, 0, "url(#a)");
    const std::string c = "#7D8DA1";
    if (what == "AvatarNoSmall")
        return s + Place(4.5, 6, 36, GlyphPerson(c));
    if (what == "mobile")
        return s + Rect(14, 5, 17, 35, 3, c) + Rect(16.5, 9, 12, 22, 1, "#EEF2F6") +
               Circle(22.5, 35.5, 1.8, "#EEF2F6");
    if (what == "multichat")
        return s + Place(3.5, 6, 38, GlyphPeople(c));
    return "";
}

// Finds the drawing for a picture name, which is its path without the extension. rfind(text, 0) ==
// 0 means "starts with". The tests run from top to bottom, so an exact name has to stand before a
// prefix that would also match it, as prot_typing does before prot_.
std::string Common(const std::string& n, const Palette& p, int w, double h) {
    bool blue = p.name == "blue";
    // The grip and the three slider pieces all run from x 2 to 10, so they join into one bar
    // without a step; the middle piece is one unit high and has no detail, which lets it be
    // repeated or stretched.
    if (n == "slider")
        return Rect(2, 0, 8, 8, 0, p.mid) + Line("M4 2.5h4M4 4h4M4 5.5h4", "#FFFFFF", .6);
    if (n == "slider_top")
        return Path("M2 3V2.2A2.2 2.2 0 0 1 4.2 0h3.6A2.2 2.2 0 0 1 10 2.2V3z", p.mid);
    if (n == "slider_middle")
        return Rect(2, 0, 8, 1, 0, p.mid);
    if (n == "slider_bottom")
        return Path("M2 0v.8A2.2 2.2 0 0 0 4.2 3h3.6A2.2 2.2 0 0 0 10 .8V0z", p.mid);
    if (n == "scroll_down")
        return ScrollArrow(p, false);
    if (n == "scroll_up")
        return ScrollArrow(p, true);
    if (n == "btn_yes")
        return RoundButton("#2FA84F", Line("M6 12.5l4 4 8-9", "#FFFFFF", 3));
    if (n == "btn_no")
        return RoundButton("#D9382D", Line("M7 7l10 10M17 7L7 17", "#FFFFFF", 3));
    // Place is used within Place here: the figure shrinks to 21 of the glyph's 24 units and moves
    // left, and the plus takes the upper right.
    if (n == "btn_new_account")
        return RoundButton("#2F7FD1", Place(-1, 1, 21, GlyphPerson("#FFFFFF")) +
                                          Line("M19 4v8M15 8h8", "#FFFFFF", 2.4));
    if (n == "btn_form")
        return RoundButton("#E08A1E", Rect(5, 3, 14, 18, 2, "#FFFFFF") +
                                          Circle(12, 8.5, 2.3, "#E08A1E") +
                                          Line("M8 13.5h8M8 16.5h6", "#E08A1E", 1.6));
    if (n.rfind("key_", 0) == 0) {
        // The length is tested first because size() - 7 is unsigned and would wrap round for a
        // short name such as "key_x", making substr throw.
        bool active = n.size() > 7 && n.substr(n.size() - 7) == "_active";
        // Cuts off the 4 characters of "key_" and, when present, the 7 of "_active":
        // "key_enter_active" has 16, which leaves 5, "enter".
        std::string which = n.substr(4, n.size() - 4 - (active ? 7 : 0));
        std::string ink = active ? p.deep : "#FFFFFF";
        return Key(p, w, h, active, KeyGlyph(which, w, ink));
    }
    // The badge's digits fill only its top 11 of 15 units, and the tab's
    // caption starts right below them: a pill of exactly that height leaves
    // the caption uncovered where a round badge hid its first letters. No
    // white rim: at its bottom it would merge with the digits' base.
    if (n == "shield_back")
        return Rect(0, 0, 15, 11, 4, blue ? "#E53935" : p.accent);
    if (n == "fon")
        return Background(p);
    if (n.rfind("btn_back", 0) == 0 || n.rfind("btn_forward", 0) == 0) {
        bool active = n.find("_active") != std::string::npos;
        bool back = n.rfind("btn_back", 0) == 0;
        // The chevron hangs on half the real height, not on fixed numbers, because these pictures
        // may have other proportions at the second scale. For h 30 the back arrow starts at (10,
        // 10), has its tip at (5, 15) and ends at (10, 20).
        double m = h / 2;
        std::string chevron =
            back ? "M10 " + N(m - 5) + "l-5 5 5 5" : "M6 " + N(m - 5) + "l5 5-5 5";
        return Rect(1, 1, 14, h - 2, 4, active ? p.accent : p.mid) + Line(chevron, "#FFFFFF", 2.2);
    }
    // As small as the smallest button that shows it (15 x 15, the connection
    // options' toggle), so it never spills onto the buttons beside it.
    if (n == "btn_keyboard")
        return Rect(0.5, 2.5, 14, 10, 2, "#4A5563") +
               Path(
                   "M2.2 4.2h1.7v1.7H2.2zM4.7 4.2h1.7v1.7H4.7zM7.2 4.2h1.7v1.7H7.2zM9.7 "
                   "4.2h1.7v1.7H9.7zM12.2 4.2h1.3v1.7h-1.3zM3.4 6.8h1.7v1.7H3.4zM5.9 "
                   "6.8h1.7v1.7H5.9zM8.4 6.8h1.7v1.7H8.4zM10.9 6.8h1.7v1.7h-1.7zM4.5 "
                   "9.6h6v1.5h-6z",
                   "#FFFFFF");
    if (n.rfind("btn_smile", 0) == 0 || n.rfind("btn_template", 0) == 0 ||
        n.rfind("btn_quote", 0) == 0) {
        bool active = n.find("_active") != std::string::npos;
        // Dark ink is needed only on the blue scheme's accent, as in WordButton.
        std::string ink = active && blue ? p.deep : "#FFFFFF";
        std::string g;
        if (n.rfind("btn_smile", 0) == 0)
            g = Smile24(ink);
        if (n.rfind("btn_template", 0) == 0)
            g = Path("M6 3h9l4 4v14H6z", "none", Stroke(ink, 2)) +
                Line("M9 11h7M9 14.5h7M9 18h4", ink, 1.8);
        if (n.rfind("btn_quote", 0) == 0)
            g = Path(
                "M4 18v-5c0-4 2-7 6-8l.8 1.8C8.5 8 7.7 9.5 7.7 11H10v7zM14 18v-5c0-4 2-7 6-8l.8 "
                "1.8c-2.3 1.2-3.1 2.7-3.1 4.2H20v7z",
                ink);
        // The quote switch draws its picture at the left edge of its cell
        // and the other two centre theirs: a picture as wide as the cell,
        // with the button in its middle, sits alike in all three.
        const double pad = (w - kToolButtonWidth) / 2.0;
        // For a cell 80 wide the pad is 10 and the button covers 10 to 70. The glyph, 22 wide at
        // 19, has its middle at 30, half of the button's 60.
        return "<g transform='translate(" + N(pad) + " 0)'>" +
               BarButton(p, kToolButtonWidth, h, active, Place(19, 3, 22, g)) + "</g>";
    }
    // The test for a slash keeps "menu_icons/..." out, which begins the same way and is dealt with
    // further down.
    if (n.rfind("menu_", 0) == 0 && n.find('/') == std::string::npos) {
        bool active = n.find("_active") != std::string::npos;
        // Takes what stands between "menu_" and the next underscore, or up to the end:
        // "menu_cnt_active" and "menu_cnt" both give "cnt".
        std::string which = n.substr(
            5, n.find('_', 5) == std::string::npos ? std::string::npos : n.find('_', 5) - 5);
        return Tab(p, active, which);
    }
    if (n == "askdlg_back")
        return Panel(p, w, h, false) + Rect(0, 125, w, 1, 0, blue ? "#C2D3EA" : "#C8C8C8");
    if (n == "splash_prompt") {
        // The greeting on it is white: the panel is as dark as the splash,
        // and the mark beside the greeting is drawn as on the splash.
        std::string mark = blue ? "#FFFFFF" : p.accent;
        std::string wheels = blue ? p.key : "#FFFFFF";
        // The scale is applied before the shift: the bubble's left edge at 170 becomes 170 × 0.42
        // - 60.5 = 10.9 and its top at 230 becomes 11.6. The mark thus lands in the panel's upper
        // left, about 32 units wide.
        return DarkPanel(p, w, h) + "<g transform='translate(-60.5 -85) scale(.42)'>" +
               Path(
                   "M180 230h56a10 10 0 0 1 10 10v26a10 10 0 0 1-10 10h-32l-15 12v-12h-9a10 10 0 0 "
                   "1-10-10v-26a10 10 0 0 1 10-10z",
                   mark) +
               Circle(195.5, 253, 8, "none", Stroke(wheels, 3)) +
               Circle(220.5, 253, 8, "none", Stroke(wheels, 3)) +
               Line("M195.5 253l8-11h9l8 11M203.5 242l6 11", wheels, 2.4) + "</g>";
    }
    // The prefix test catches the plain and the active picture together; the name's ending then
    // picks the colours.
    if (n.rfind("btn_cancel", 0) == 0)
        return WordButton(p, n.find("_active") != std::string::npos, "Отмена");
    if (n.rfind("btn_save", 0) == 0)
        return WordButton(p, n.find("_active") != std::string::npos, "Сохранить");
    if (n.rfind("btn_continue", 0) == 0)
        return WordButton(p, n.find("_active") != std::string::npos, "Продолжить");
    if (n == "btn_checkbox")
        return Rect(1.5, 1.5, 13, 13, 3, "#FFFFFF", Stroke(p.mid, 1.4));
    // The box has the same place and size as the unchecked one, so it does not jump when toggled.
    if (n == "btn_checkbox_checked")
        return Rect(1.5, 1.5, 13, 13, 3, blue ? p.key : p.accent,
                    Stroke(blue ? p.deep : "#B04E00", 1)) +
               Line("M4.5 8.3l2.5 2.5 4.8-5.3", "#FFFFFF", 2);
    if (n == "chat_msg_my")
        return Path("M2 2h12v9H7l-3.5 3v-3H2z", "#2FA84F") +
               Line("M5 6.5h5.5M8.5 4.5l2 2-2 2", "#FFFFFF", 1.2);
    if (n == "chat_msg_other")
        return Path("M14 2H2v9h7l3.5 3v-3H14z", "#2F7FD1") +
               Line("M11 6.5H5.5M7.5 4.5l-2 2 2 2", "#FFFFFF", 1.2);
    if (n == "contact_menu_shield")
        return Circle(12, 12, 10.5, blue ? p.key : "#505050", Stroke("#FFFFFF", 1.2)) +
               Circle(12, 6.8, 1.7, "#FFFFFF") + Circle(12, 12, 1.7, "#FFFFFF") +
               Circle(12, 17.2, 1.7, "#FFFFFF");
    if (n == "AvatarNoSmall" || n == "mobile" || n == "multichat")
        return AvatarJpg(n);
    // Must stay ahead of the prot_ prefix test below, which would take "typing" for a status name
    // and find no drawing.
    if (n == "prot_typing")
        return Path(
                   "M2 3h12a1 1 0 0 1 1 1v7a1 1 0 0 1-1 1H7l-3.5 3v-3H2a1 1 0 0 1-1-1V4a1 1 0 0 1 "
                   "1-1z",
                   "#2F7FD1") +
               Circle(5, 7.5, 1.1, "#FFFFFF") + Circle(8, 7.5, 1.1, "#FFFFFF") +
               Circle(11, 7.5, 1.1, "#FFFFFF");
    if (n == "status_microblog")
        return Path(
                   "M2 1.5h8a1 1 0 0 1 1 1v5a1 1 0 0 1-1 1H5.5L3 11V8.5H2a1 1 0 0 1-1-1v-5a1 1 0 0 "
                   "1 1-1z",
                   "#F08A24") +
               Line("M3.5 4h5M3.5 6h3.5", "#FFFFFF", .9);
    if (n == "new_message")
        return Rect(1, 3, 14, 10, 1.5, "#F5A623", Stroke("#B86E00", .8)) +
               Line("M1.8 3.8L8 8.8l6.2-5", "#FFFFFF", 1.2);
    if (n == "plus")
        return Rect(0.5, 0.5, 11, 11, 2.5, "#FFFFFF", Stroke("#7A8BA0", 1)) +
               Line("M3.3 6h5.4M6 3.3v5.4", "#30445E", 1.4);
    if (n == "minus")
        return Rect(0.5, 0.5, 11, 11, 2.5, "#FFFFFF", Stroke("#7A8BA0", 1)) +
               Line("M3.3 6h5.4", "#30445E", 1.4);
    // The line fades out over the outer 15 percent at either end. The gradient has no direction
    // set, and SVG then runs it from left to right.
    if (n == "line")
        return "<defs><linearGradient id='l'><stop offset='0' stop-color='#B8C4D2' "
               "stop-opacity='0'/><stop offset='.15' stop-color='#B8C4D2'/>"
               "<stop offset='.85' stop-color='#B8C4D2'/><stop offset='1' stop-color='#B8C4D2' "
               "stop-opacity='0'/></linearGradient></defs>" +
               Rect(0, 0, w, 1, 0, "url(#l)");
    if (n.rfind("prot_", 0) == 0) {
        // prot_korvina_<state>: the maker's network; prot_icq_<state>.
        std::string rest = n.substr(5);
        // Only "icq" matters to StatusIcon; any other network name gives the round badge.
        // "prot_icq_away" becomes "icq" and "away", and "prot_korvina_na" the badge with "na".
        std::string net = rest.rfind("icq_", 0) == 0 ? "icq" : "velotak";
        return StatusIcon(net, rest.substr(rest.find('_') + 1));
    }
    // Has to come before the shorter "menu_icons/" test, which matches these names too and would
    // pass them to MenuIcon, where no such icon exists.
    if (n.rfind("menu_icons/statuses/", 0) == 0) {
        // 20 is the length of the prefix just tested; the network is the part up to the first
        // underscore and the state the part after it.
        std::string rest = n.substr(20);
        std::string net = rest.substr(0, rest.find('_'));
        return StatusIcon(net, rest.substr(rest.find('_') + 1));
    }
    if (n.rfind("menu_icons/", 0) == 0)
        return MenuIcon(n.substr(11));
    if (n.rfind("smiles/", 0) == 0)
        return SmileArt(n.substr(7));
    if (n == "splash")
        return Splash(p);
    // A name with no drawing ends here, and the empty string tells ArtSvg so.
    return "";
}

}  // namespace

// Builds the complete SVG for one picture: w and h are its scale-1 size, outW and outH the pixels
// wanted. Only the extension is cut off; folders such as "smiles/" stay in the name because Common
// sorts by them.
std::string ArtSvg(const std::string& path, const Palette& p, int w, int h, int outW, int outH) {
    std::string name = path.substr(0, path.rfind('.'));
    // A picture whose second scale is not simply doubled (the page-selector
    // arrows) is drawn for its own proportions rather than stretched.
    double viewH = static_cast<double>(w) * outH / outW;
    // Takes h itself when the proportions agree, so rounding in the division leaves no odd
    // fraction. A 16 by 30 picture made at 32 by 60 gives 30 and keeps it; made at 32 by 50 it
    // gives 25 and is drawn 25 high.
    if (std::fabs(viewH - h) < 0.01)
        viewH = h;
    std::string body = Common(name, p, w, viewH);
    // Tested before Doc adds its frame, since a framed empty body would look like a valid but
    // blank picture.
    if (body.empty())
        return "";
    return Doc(w, viewH, outW, outH, body);
}

}  // namespace skin
