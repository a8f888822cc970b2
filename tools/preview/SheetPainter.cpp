/*
 * Draws sheets of cells through cairo with one fixed font. create finds the font and hands its
 * face to the constructor, which works out a glyph, its UTF-8 text and a cell-filling flag for
 * each byte from 32 up, and a scale and offset for each pair of pitch and glyph kind. paint only
 * reads these tables, so one painter can draw sheet after sheet, to whatever cairo context it is
 * given.
 */
#include "tools/preview/SheetPainter.h"

#include <cairo-ft.h>
#include <fontconfig/fontconfig.h>

#include <cstring>
#include <vector>

#include "rules/CodePage437.h"

namespace srcpage::preview {

namespace {

constexpr const char* fontFamily = "DejaVu Sans Mono";
constexpr double pointsPerUnit = 72.0 / unitsPerInch;
constexpr double lineHeight = lineHeightUnits * pointsPerUnit;  // 12 points
constexpr double glyphHeight = 10.0;                            // the font's size, in points
constexpr double baseline = 9.0;                                // below the line's top
// Cell-filling glyphs reach this far past their cell, so that neighbours
// overlap instead of leaving a hairline seam once anti-aliased.
constexpr double bleed = 0.2;

constexpr double measureSize = 1000.0;

// Measures at a large size and divides it out again, so the results are per point of font size and
// can be used directly to compute scales. y_advance is not divided; the callers here don't read
// it.
cairo_text_extents_t glyphExtents(cairo_scaled_font_t* font, unsigned long index) {
  cairo_glyph_t glyph{index, 0, 0};
  cairo_text_extents_t extents;
  cairo_scaled_font_glyph_extents(font, &glyph, 1, &extents);
  extents.x_bearing /= measureSize;
  extents.y_bearing /= measureSize;
  extents.width /= measureSize;
  extents.height /= measureSize;
  extents.x_advance /= measureSize;
  return extents;
}

}  // namespace

std::unique_ptr<SheetPainter> SheetPainter::create(std::string& error) {
  FcPattern* wanted = FcNameParse(reinterpret_cast<const FcChar8*>(fontFamily));
  if (wanted == nullptr || !FcConfigSubstitute(nullptr, wanted, FcMatchPattern)) {
    if (wanted != nullptr) FcPatternDestroy(wanted);
    error = "fontconfig cannot be set up";
    return nullptr;
  }
  FcDefaultSubstitute(wanted);
  FcResult result;
  FcPattern* match = FcFontMatch(nullptr, wanted, &result);
  FcPatternDestroy(wanted);
  FcChar8* family = nullptr;
  // fontconfig answers with the nearest font it has rather than with none, so the family name must
  // be compared to notice a substitute. The name belongs to the pattern, which therefore has to
  // outlive the comparison.
  if (match == nullptr || FcPatternGetString(match, FC_FAMILY, 0, &family) != FcResultMatch ||
      std::strcmp(reinterpret_cast<const char*>(family), fontFamily) != 0) {
    if (match != nullptr) FcPatternDestroy(match);
    error = std::string("the font ") + fontFamily + " is not installed (Debian: fonts-dejavu-core)";
    return nullptr;
  }
  cairo_font_face_t* face = cairo_ft_font_face_create_for_pattern(match);
  FcPatternDestroy(match);
  if (cairo_font_face_status(face) != CAIRO_STATUS_SUCCESS) {
    error = std::string("the font ") + fontFamily +
            " cannot be loaded: " + cairo_status_to_string(cairo_font_face_status(face));
    cairo_font_face_destroy(face);
    return nullptr;
  }
  // The painter takes over the reference to the face and drops it in its destructor. The
  // constructor is private, which rules out make_unique.
  return std::unique_ptr<SheetPainter>(new SheetPainter(face));
}

SheetPainter::SheetPainter(cairo_font_face_t* face)
    : face_(face), options_(cairo_font_options_create()) {
  // Unhinted outlines at exact positions: the cells must line up on every page
  // and at every resolution.
  cairo_font_options_set_hint_style(options_, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(options_, CAIRO_HINT_METRICS_OFF);

  cairo_matrix_t size, identity;
  cairo_matrix_init_scale(&size, measureSize, measureSize);
  cairo_matrix_init_identity(&identity);
  cairo_scaled_font_t* font = cairo_scaled_font_create(face_, &size, &identity, options_);

  // Bytes below 32, and those that don't give exactly one glyph, keep index 0, which paint skips.
  // This loop has to run before the measurements below, which look up their glyphs in the table it
  // fills.
  for (int byte = 32; byte < 256; ++byte) {
    auto b = static_cast<uint8_t>(byte);
    rules::appendGlyphUtf8(utf8_[b], b);
    cairo_glyph_t* glyphs = nullptr;
    int count = 0;
    if (cairo_scaled_font_text_to_glyphs(font, 0, 0, utf8_[b].data(),
                                         static_cast<int>(utf8_[b].size()), &glyphs, &count,
                                         nullptr, nullptr, nullptr) == CAIRO_STATUS_SUCCESS &&
        count == 1) {
      glyphs_[b] = glyphs[0].index;
    }
    cairo_glyph_free(glyphs);
    char32_t code = rules::codePage437Glyph(b);
    fillsCell_[b] = code >= 0x2500 && code <= 0x259F;
  }

  double advance = glyphExtents(font, glyphs_['M']).x_advance;
  cairo_text_extents_t vertical =
      glyphExtents(font, glyphs_[179]);  // the stroke from top to bottom
  cairo_text_extents_t horizontal =
      glyphExtents(font, glyphs_[196]);  // the stroke from side to side
  cairo_scaled_font_destroy(font);

  for (Pitch pitch : {Pitch::pica, Pitch::elite}) {
    double width = cellWidth(pitch) * pointsPerUnit;
    Style& text = styles_[static_cast<size_t>(pitch) * 2];
    // Width and height are scaled separately, so that one advance is exactly one cell at either
    // pitch. A pica cell is 6 * 1.2 = 7.2 points wide; with an advance of 0.6 the horizontal scale
    // would be 12, against 10 vertically.
    cairo_matrix_init_scale(&text.matrix, width / advance, glyphHeight);
    text.dx = 0;
    text.dy = baseline;
    // The box strokes are mapped onto the whole cell, plus the bleed.
    Style& box = styles_[static_cast<size_t>(pitch) * 2 + 1];
    double sx = (width + 2 * bleed) / horizontal.width;
    double sy = (lineHeight + 2 * bleed) / vertical.height;
    cairo_matrix_init_scale(&box.matrix, sx, sy);
    // Cancels the stroke's own bearing, so its ink starts one bleed outside the cell. Downwards,
    // with a bearing of -0.9 and a height of 1.24, sy is 12.4 / 1.24 = 10 and dy is -0.2 + 9 =
    // 8.8: the ink runs from -0.2 to 12.2 on a 12-point line.
    box.dx = -bleed - horizontal.x_bearing * sx;
    box.dy = -bleed - vertical.y_bearing * sy;
  }
}

SheetPainter::~SheetPainter() {
  cairo_font_options_destroy(options_);
  cairo_font_face_destroy(face_);
}

// The index must match the order in which the constructor fills styles_: pica text 0, pica box 1,
// elite text 2, elite box 3. It rests on the numeric values of Pitch.
const SheetPainter::Style& SheetPainter::style(Pitch pitch, bool fillsCell) const {
  return styles_[static_cast<size_t>(pitch) * 2 + (fillsCell ? 1 : 0)];
}

// Expects a context whose user space is in points. Its graphics state is saved and restored, so
// the font and colour set here don't leak to the caller.
void SheetPainter::paint(cairo_t* cr, const Sheet& sheet) const {
  cairo_save(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_set_font_face(cr, face_);
  cairo_set_font_options(cr, options_);
  std::vector<cairo_glyph_t> glyphs;
  std::vector<cairo_text_cluster_t> clusters;
  std::string utf8;
  for (size_t line = 0; line < sheet.lines.size(); ++line) {
    double top = static_cast<double>(line) * lineHeight;
    // One run of glyphs per style, so each line costs at most four calls.
    for (Pitch pitch : {Pitch::pica, Pitch::elite}) {
      for (bool fills : {false, true}) {
        const Style& s = style(pitch, fills);
        glyphs.clear();
        clusters.clear();
        utf8.clear();
        for (const Cell& cell : sheet.lines[line]) {
          if (cell.pitch != pitch || fillsCell_[cell.byte] != fills || glyphs_[cell.byte] == 0)
            continue;
          if (cell.byte == ' ') continue;
          // Cell positions count from print column 1, so the margin is added here: x 0 lands at 15
          // * 1.2 = 18 points.
          double left = (leftMarginUnits + cell.x) * pointsPerUnit;
          glyphs.push_back(cairo_glyph_t{glyphs_[cell.byte], left + s.dx, top + s.dy});
          const std::string& text = utf8_[cell.byte];
          // Ties each glyph to its bytes in utf8. The clusters must add up to exactly the bytes
          // and glyphs passed below, or cairo reports an error; a box stroke, for example, takes
          // three bytes for its one glyph.
          clusters.push_back(cairo_text_cluster_t{static_cast<int>(text.size()), 1});
          utf8 += text;
        }
        if (glyphs.empty()) continue;
        cairo_set_font_matrix(cr, &s.matrix);
        cairo_show_text_glyphs(cr, utf8.data(), static_cast<int>(utf8.size()), glyphs.data(),
                               static_cast<int>(glyphs.size()), clusters.data(),
                               static_cast<int>(clusters.size()), cairo_text_cluster_flags_t{});
      }
    }
  }
  cairo_restore(cr);
}

}  // namespace srcpage::preview
