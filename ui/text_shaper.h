#pragma once
// The shaping of single runs for the render context (render_context_gdiplus.h). A line of
// printable ASCII that one font covers, and that needs no wrapping or cutting, is a single run: it
// is shaped alone, without a layout, and drawn as a glyph string. It measures and draws exactly as
// its layout would, at about half the cost of a layout.
//
// A run is shaped from pieces where it can be: words with their spaces, and digits one by one,
// each shaped by HarfBuzz with the characters next to it and kept. The pieces are joined only
// where HarfBuzz says no glyph on either side depends on the other; else pango shapes the whole
// run. Texts of a list share most of their pieces, so a new text seldom needs shaping.
//
// Ownership: the render context owns its shaper. Thread: the render context's.

#include <pango/pango.h>

#include <cstddef>
#include <memory>
#include <string>

namespace ui {

struct FontInfo;
struct PlainKind;
struct RunPieces;

// A shaped run: its glyphs (vertical offsets moved down by the baseline, so they are drawn from
// the line's top) and its font, both owned by the receiver, and its logical width and height in
// pango units.
struct ShapedRun {
    PangoGlyphString* glyphs = nullptr;
    PangoFont* font = nullptr;
    int width = 0;
    int height = 0;
};

class TextShaper {
public:
    // The context is the render context's; it outlives the shaper.
    explicit TextShaper(PangoContext* context);
    ~TextShaper();
    TextShaper(const TextShaper&) = delete;
    TextShaper& operator=(const TextShaper&) = delete;

    enum class Outcome {
        kNotARun,      // the font does not make the text's kind of characters one run
        kNeedsLayout,  // shaped, but only a layout draws it (a missing glyph, one off the baseline)
        kShaped,       // `run` is filled
    };
    // Whether the text may be a single run in the font at all, asked before anything is shaped:
    // runs on, printable ASCII with some ink, not underlined, not too long. `letters` tells
    // whether the text has a Latin letter.
    bool MayBeRun(const std::u16string& text, const FontInfo& font, bool* letters) const;
    // Shapes a text MayBeRun accepted.
    Outcome Shape(const std::u16string& text, const FontInfo& font, bool letters, ShapedRun* run);

    // Off: every text goes through a layout (to compare the two ways).
    void SetRunsEnabled(bool enabled) { runs_enabled_ = enabled; }
    bool RunsEnabled() const { return runs_enabled_; }
    // Off: every run is shaped whole (to compare the two ways).
    void SetPiecesEnabled(bool enabled) { pieces_enabled_ = enabled; }
    // Runs joined from kept pieces.
    size_t GetPiecedRunCount() const { return pieced_runs_; }

private:
    // Shapes the run from pieces into `glyphs`; false when some piece cannot be joined.
    bool ShapeInPieces(const std::string& text, const PlainKind& kind, bool round, PangoGlyphString* glyphs);

    PangoContext* context_;
    bool runs_enabled_ = true;
    bool pieces_enabled_ = true;
    size_t pieced_runs_ = 0;
    std::unique_ptr<RunPieces> pieces_;
};

}  // namespace ui
