/*
 * Converts the look of a correspondence map to and from dialog values, and keeps both in a
 * settings file. LoadChartSetting and SaveChartSetting translate between ChartLook and Controls,
 * and CheckButtons derives from the controls which dependent ones are enabled. Two separate sets
 * of sections are used: ReadSettings and SaveSettings store Controls under "PCO" plus the chart's
 * name, while ReadMapSettings and WriteMapSettings work directly on a ChartLook under "COR2" or
 * "COR3". The gradient colours are common to both maps and are held for the run by FourColors.
 * Apart from FourColors, the functions here let exceptions from the settings file reach the
 * caller.
 */
#include "multivariate/maps/PCOopt.h"

#include "charts/FontStr.h"
#include "core/KMiscColors.h"
#include "core/KMiscFolders.h"
#include "core/KMiscOptions.h"
#include "platform/runtime/IniFiles.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace PCOopt {

namespace {

const QString kSection = QStringLiteral("PCO");

// "Chart1" gives "PCOChart1"; an empty name gives "PCO", the section that also holds the gradient
// colours.
QString sectionOf(const QString& chartName) {
    return kSection + chartName;
}

}  // namespace

// The wall controls mirror the back wall only. Differing values on the left and bottom walls are
// not shown, and the next SaveChartSetting replaces them with the back wall's.
void LoadChartSetting(const ChartLook& chart, Controls& c) {
    c.marksTransparent = chart.codes.transparent;
    c.marksBack = chart.codes.back;
    c.marksFrame = chart.codes.frame;
    c.marksFont = chart.codes.font;
    c.groupTransparent = chart.groups.transparent;
    c.groupBack = chart.groups.back;
    c.groupFrame = chart.groups.frame;
    c.groupFont = chart.groups.font;
    c.frameColor = chart.color;
    c.wallVisible = chart.wallsVisible;
    c.wallTransparent = chart.back.clear;
    c.wallDark3D = chart.back.dark3D;
    c.showTitle = chart.showTitle;
    c.titleFont = chart.titleFont;
    c.titleText = chart.title;
}

void SaveChartSetting(const Controls& c, ChartLook& chart) {
    // These lists fill LabelLook by position, so their order must follow its declaration:
    // transparent, back, frame, font.
    chart.codes = {c.marksTransparent, c.marksBack, c.marksFrame, c.marksFont};
    chart.groups = {c.groupTransparent, c.groupBack, c.groupFrame, c.groupFont};
    chart.color = c.frameColor;
    chart.wallsVisible = c.wallVisible;
    // One checkbox drives the walls, the back border and both kinds of clipping, so these flags
    // agree after every save.
    chart.backWallBorder = c.wallVisible;
    chart.clipLabels = c.wallVisible;
    chart.clipPoints = c.wallVisible;
    chart.showTitle = c.showTitle;
    // Hidden walls leave the back clear whatever "Transparent" says.
    chart.back.clear = c.wallTransparent || !c.wallVisible;
    // Depends on the transparency alone: hidden walls that are not transparent are clear but have
    // size 2.
    chart.back.size = c.wallTransparent ? 0 : 2;
    chart.back.dark3D = c.wallDark3D;
    // The copies must come after the back wall is complete, since they take its clear flag, size
    // and shading together.
    chart.left = chart.back;
    chart.bottom = chart.back;
    chart.titleFont = c.titleFont;
    chart.title = c.titleText;
}

// A transparent label has no use for a frame or back colour, so both are disabled. Shading needs
// walls that are visible and filled: with visible but transparent walls, "Transparent" stays
// enabled and the shading control does not.
Enabled CheckButtons(const Controls& c) {
    Enabled e;
    e.marksFrame = e.marksBack = !c.marksTransparent;
    e.groupFrame = e.groupBack = !c.groupTransparent;
    e.wallTransparent = c.wallVisible;
    e.wallDark3D = c.wallVisible && !c.wallTransparent;
    return e;
}

// Covers the code labels, frame, walls and title. The group label controls are not read here and
// keep their values.
void ReadSettings(const QString& iniFile, const QString& chartName, Controls& c) {
    if (iniFile.isEmpty()) return;
    kv::rt::TIniFile ini(iniFile);
    const QString s = sectionOf(chartName);
    c.marksTransparent = ini.ReadBool(s, QStringLiteral("Mark transparent"), c.marksTransparent);
    c.marksBack = ini.ReadInteger(s, QStringLiteral("Mark background"), c.marksBack);
    c.marksFrame = ini.ReadBool(s, QStringLiteral("Mark frame"), c.marksFrame);
    // The current font, written as text, is the default, so a missing key is parsed back from the
    // font already in the control.
    FontStr::StrToFont(ini.ReadString(s, QStringLiteral("Marks font"), FontStr::FontToStr(c.marksFont)),
                       c.marksFont);
    c.frameColor = ini.ReadInteger(s, QStringLiteral("Background"), c.frameColor);
    c.wallVisible = ini.ReadBool(s, QStringLiteral("Wall visible"), c.wallVisible);
    c.wallTransparent = ini.ReadBool(s, QStringLiteral("Wall transparent"), c.wallTransparent);
    c.wallDark3D = ini.ReadBool(s, QStringLiteral("Wall 3D"), c.wallDark3D);
    c.showTitle = ini.ReadBool(s, QStringLiteral("Show Title"), c.showTitle);
    c.titleText = KMisc::IniReadUTF8(ini, s, QStringLiteral("Title"), c.titleText);
    FontStr::StrToFont(ini.ReadString(s, QStringLiteral("Title font"), FontStr::FontToStr(c.titleFont)),
                       c.titleFont);
    // The colours come from the common "PCO" section whatever the chart's name, so both charts see
    // the same four.
    c.colors = ReadFourColors(iniFile, c.colors);
}

// Does not write the gradient colours, though ReadSettings reads them; a caller that changed them
// must also call WriteFourColors.
void SaveSettings(const QString& iniFile, const QString& chartName, const Controls& c) {
    if (iniFile.isEmpty()) return;
    kv::rt::TIniFile ini(iniFile);
    const QString s = sectionOf(chartName);
    ini.WriteBool(s, QStringLiteral("Mark transparent"), c.marksTransparent);
    ini.WriteInteger(s, QStringLiteral("Mark background"), c.marksBack);
    ini.WriteBool(s, QStringLiteral("Mark frame"), c.marksFrame);
    ini.WriteString(s, QStringLiteral("Marks font"), FontStr::FontToStr(c.marksFont));
    ini.WriteInteger(s, QStringLiteral("Background"), c.frameColor);
    ini.WriteBool(s, QStringLiteral("Wall visible"), c.wallVisible);
    ini.WriteBool(s, QStringLiteral("Wall transparent"), c.wallTransparent);
    ini.WriteBool(s, QStringLiteral("Wall 3D"), c.wallDark3D);
    ini.WriteBool(s, QStringLiteral("Show Title"), c.showTitle);
    KMisc::IniWriteUTF8(ini, s, QStringLiteral("Title"), c.titleText);
    ini.WriteString(s, QStringLiteral("Title font"), FontStr::FontToStr(c.titleFont));
}

// Each colour falls back on its own default, so a file holding only some of the keys gives a
// mixture of stored and default colours.
Pco::FourColors ReadFourColors(const QString& iniFile, const Pco::FourColors& defaults) {
    if (iniFile.isEmpty()) return defaults;
    kv::rt::TIniFile ini(iniFile);
    Pco::FourColors f;
    f.frontFrom = ini.ReadInteger(kSection, QStringLiteral("From 3D Front"), defaults.frontFrom);
    f.frontTo = ini.ReadInteger(kSection, QStringLiteral("To 3D Front"), defaults.frontTo);
    f.backFrom = ini.ReadInteger(kSection, QStringLiteral("From 3D Back"), defaults.backFrom);
    f.backTo = ini.ReadInteger(kSection, QStringLiteral("To 3D Back"), defaults.backTo);
    return f;
}

// The keys must match those in ReadFourColors.
void WriteFourColors(const QString& iniFile, const Pco::FourColors& colors) {
    if (iniFile.isEmpty()) return;
    kv::rt::TIniFile ini(iniFile);
    ini.WriteInteger(kSection, QStringLiteral("From 3D Front"), colors.frontFrom);
    ini.WriteInteger(kSection, QStringLiteral("To 3D Front"), colors.frontTo);
    ini.WriteInteger(kSection, QStringLiteral("From 3D Back"), colors.backFrom);
    ini.WriteInteger(kSection, QStringLiteral("To 3D Back"), colors.backTo);
}

namespace {

KMisc::TFontSpec specOf(const TChartFont& f) {
    KMisc::TFontSpec s;
    s.name = f.name;
    // A negative height is a character height in pixels and takes precedence over the point size.
    // At 96 pixels per inch, -16 gives 16 * 72 / 96 = 12 points, and -11 gives 8.25, rounded to 8.
    // The lower bound of 1 prevents division by zero when the resolution is unset.
    s.size = f.height < 0 ? int(std::lround(-f.height * 72.0 / std::max(f.pixelsPerInch, 1))) : f.size;
    s.bold = f.bold;
    s.italic = f.italic;
    s.underline = f.underline;
    s.strikeout = f.strikeOut;
    s.color = f.color;
    return s;
}

// A font key that is present replaces the font; an absent or malformed one leaves it as it is.
void readFont(kv::rt::TCustomIniFile& ini, const QString& section, const QString& key, TChartFont& font) {
    if (!ini.ValueExists(section, key)) return;
    KMisc::TFontSpec spec = specOf(font);
    // Parsing goes into a separate spec, so a failure returns before any field of the font has
    // changed.
    if (!KMisc::StringToFont(ini.ReadString(section, key, QString()), spec)) return;
    font.name = spec.name;
    // Clears the pixel height so that the point size counts; a negative height left over would
    // make specOf report the old size again.
    font.height = 0;
    font.size = spec.size;
    font.bold = spec.bold;
    font.italic = spec.italic;
    font.underline = spec.underline;
    font.strikeOut = spec.strikeout;
    font.color = spec.color;
}

}  // namespace

// The look passed in supplies the defaults, so it must already hold the map's current values.
// pointSize changes only for the 3D map.
void ReadMapSettings(const QString& iniFile, bool threeD, ChartLook& look, int& pointSize) {
    if (iniFile.isEmpty()) return;
    kv::rt::TIniFile ini(iniFile);
    const QString s = threeD ? QStringLiteral("COR3") : QStringLiteral("COR2");
    look.color = ini.ReadInteger(s, QStringLiteral("Color"), look.color);
    readFont(ini, s, QStringLiteral("Title font"), look.titleFont);
    readFont(ini, s, QStringLiteral("Mark font"), look.codes.font);
    look.codes.back = ini.ReadInteger(s, QStringLiteral("Marks color"), look.codes.back);
    readFont(ini, s, QStringLiteral("Mark2 font"), look.groups.font);
    look.groups.back = ini.ReadInteger(s, QStringLiteral("Marks2 color"), look.groups.back);
    look.wallsVisible = ini.ReadBool(s, QStringLiteral("Wall visible"), look.wallsVisible);
    // Border and clipping have no keys of their own; they follow the wall visibility, as in
    // SaveChartSetting.
    look.backWallBorder = look.clipLabels = look.clipPoints = look.wallsVisible;
    // Sets only the back wall, and its size as well as its clear flag, which is why the order of
    // the two lambdas matters.
    auto transparent = [&] {
        const bool clear = ini.ReadBool(s, QStringLiteral("Wall transparent"), look.back.clear);
        look.back.size = clear ? 0 : 2;
        look.back.clear = clear;
    };
    auto size = [&] {
        // The left wall's size is the one stored, and it is spread to the other two. With "Wall
        // size" 10 and opaque walls, the 2D map ends with 10 on all three; the 3D map ends with 10
        // on the left and bottom but 2 on the back.
        look.left.size = ini.ReadInteger(s, QStringLiteral("Wall size"), look.left.size);
        look.bottom.size = look.back.size = look.left.size;
    };
    // The 2D map reads the transparency first, so its wall size wins; the 3D map the other way.
    if (threeD) {
        size();
        transparent();
    } else {
        transparent();
        size();
    }
    const bool dark = ini.ReadBool(s, QStringLiteral("Dark 3D"), look.back.dark3D);
    look.back.dark3D = look.left.dark3D = look.bottom.dark3D = dark;
    if (threeD) pointSize = ini.ReadInteger(s, QStringLiteral("Point size"), pointSize);
}

// Shares its section choice and key names with ReadMapSettings, so the two must change together.
void WriteMapSettings(const QString& iniFile, bool threeD, const ChartLook& look, int pointSize) {
    if (iniFile.isEmpty()) return;
    kv::rt::TIniFile ini(iniFile);
    const QString s = threeD ? QStringLiteral("COR3") : QStringLiteral("COR2");
    ini.WriteInteger(s, QStringLiteral("Color"), look.color);
    // Stored as a point size through specOf, because the spec has no pixel height; a font set by
    // height comes back with a rounded size.
    ini.WriteString(s, QStringLiteral("Title font"), KMisc::FontToString(specOf(look.titleFont)));
    ini.WriteString(s, QStringLiteral("Mark font"), KMisc::FontToString(specOf(look.codes.font)));
    ini.WriteInteger(s, QStringLiteral("Marks color"), look.codes.back);
    ini.WriteString(s, QStringLiteral("Mark2 font"), KMisc::FontToString(specOf(look.groups.font)));
    ini.WriteInteger(s, QStringLiteral("Marks2 color"), look.groups.back);
    ini.WriteBool(s, QStringLiteral("Wall visible"), look.wallsVisible);
    ini.WriteBool(s, QStringLiteral("Wall transparent"), look.back.clear);
    // The left wall is written because on a 3D map the back wall's size may be the 0 or 2 derived
    // from transparency.
    ini.WriteInteger(s, QStringLiteral("Wall size"), look.left.size);
    ini.WriteBool(s, QStringLiteral("Dark 3D"), look.back.dark3D);
    ini.WriteBool(s, QStringLiteral("Marks transparent"), look.codes.transparent);
    ini.WriteBool(s, QStringLiteral("Marks frame visible"), look.codes.frame);
    ini.WriteBool(s, QStringLiteral("Marks2 transparent"), look.groups.transparent);
    ini.WriteBool(s, QStringLiteral("Marks2 frame visible"), look.groups.frame);
    // ChartLook has no fields for the arrow and pointer, so fixed values are written for them.
    ini.WriteInteger(s, QStringLiteral("Marks Arrow lenghth"), 0);
    ini.WriteBool(s, QStringLiteral("Pointer visible"), false);
    ini.WriteInteger(s, QStringLiteral("Pointer style"), 0);
    if (threeD) {
        ini.WriteInteger(s, QStringLiteral("Point size"), pointSize);
        ini.WriteInteger(s, QStringLiteral("Pointer size"), pointSize);
        ini.WriteBool(s, QStringLiteral("Pointer dark"), true);
    } else {
        ini.WriteInteger(s, QStringLiteral("Pointer size"), 4);
    }
}

// The file is read once, on the first call, so KMisc::Inifilename must be set by then; an empty
// name gives the built-in colours. Callers share the returned reference, so a change made through
// it is seen by later callers, but it reaches the file only through WriteFourColors.
Pco::FourColors& FourColors() {
    // An unreadable settings file leaves the built-in colours.
    static Pco::FourColors colors = [] {
        try {
            return ReadFourColors(KMisc::Inifilename);
        } catch (const std::exception&) {
            return Pco::FourColors();
        }
    }();
    return colors;
}

}  // namespace PCOopt
