#include "ui/text_shaper.h"

#include <hb-ot.h>
#include <hb.h>

#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "ui/skin_registry.h"

namespace ui {
namespace {

// Longer texts are laid out: they are rare, and their pango widths may not fit an int.
constexpr size_t kMaxPlainRun = 1024;

}  // namespace

// What every single run of one kind shares: the analysis of the one item its layout has, and
// that line's baseline and logical height (pango units). Unusable when some printable ASCII
// character of the kind would go to another font or item. The HarfBuzz font and buffer
// settings are those pango shapes the item with; `pieces` is false where pieces cannot match
// pango's shaping (a vertical line, colour glyphs).
struct PlainKind {
    bool usable = false;
    PangoAnalysis analysis{};
    int baseline = 0;
    int height = 0;
    bool pieces = false;
    hb_font_t* hb = nullptr;
    hb_script_t script = HB_SCRIPT_INVALID;
    hb_language_t language = HB_LANGUAGE_INVALID;
    std::vector<hb_feature_t> features;
};

// Shaped pieces of runs, per context. A piece is kept with the character before and after it
// in its text (none at the text's ends), because its shaping and whether it joins depend on
// them. At most kMaxPieces of at most kMaxPiece characters: with the index about 200 bytes
// for a word and at most about 850, so 0.8-3.5 MB at most; when full, all go.
struct RunPieces {
    static constexpr size_t kMaxPieces = 4096;
    static constexpr size_t kMaxPiece = 32;
    struct Glyph {
        PangoGlyph glyph;
        PangoGlyphGeometry geometry;
        int cluster;  // byte offset in the piece
    };
    struct Piece {
        std::vector<Glyph> glyphs;
        // Nothing on either side of the piece's ends shapes differently for what is across.
        bool joins = false;
    };
    struct Part {
        const Piece* piece;
        size_t start;
    };

    RunPieces() : buffer(hb_buffer_create()) {}
    ~RunPieces() { hb_buffer_destroy(buffer); }
    RunPieces(const RunPieces&) = delete;
    RunPieces& operator=(const RunPieces&) = delete;

    const Piece& Get(const PlainKind& kind, const std::string& text, size_t from, size_t to, bool round);

    std::unordered_map<std::string, Piece> kept;
    hb_buffer_t* buffer;
    std::string key;
    std::vector<Part> parts;
};

namespace {

// Per font map and font description: [0] texts with a letter (Latin script), [1] texts
// without (Common).
struct PlainFont {
    PangoFontMap* map = nullptr;
    PangoFontDescription* desc = nullptr;
    PlainKind kinds[2];
};

// The analysis flags shaping reads.
constexpr uint8_t kShapeFlags =
    PANGO_ANALYSIS_FLAG_CENTERED_BASELINE | PANGO_ANALYSIS_FLAG_IS_ELLIPSIS | PANGO_ANALYSIS_FLAG_NEED_HYPHEN;

// Itemizes the text in the font as a layout does; true when it is one item of the analysis.
bool OneItemOf(PangoContext* context, const PangoFontDescription* desc, const std::string& text,
               const PangoAnalysis& analysis) {
    PangoAttrList* attrs = pango_attr_list_new();
    pango_attr_list_insert(attrs, pango_attr_font_desc_new(desc));
    GList* items = pango_itemize(context, text.data(), 0, static_cast<int>(text.size()), attrs, nullptr);
    pango_attr_list_unref(attrs);
    bool one = items && !items->next;
    if (one) {
        const PangoAnalysis& a = static_cast<PangoItem*>(items->data)->analysis;
        one = a.font == analysis.font && a.script == analysis.script && a.language == analysis.language &&
              a.level == analysis.level && a.gravity == analysis.gravity && (a.flags & kShapeFlags) == 0 &&
              a.extra_attrs == nullptr;
    }
    g_list_free_full(items, reinterpret_cast<GDestroyNotify>(pango_item_free));
    return one;
}

PlainKind MakePlainKind(PangoContext* context, const PangoFontDescription* desc, bool letters) {
    PlainKind kind;
    const char* probe = letters ? "a" : "0";
    PangoLayout* layout = pango_layout_new(context);
    pango_layout_set_text(layout, probe, 1);
    pango_layout_set_font_description(layout, desc);
    PangoLayoutLine* line = pango_layout_get_line_readonly(layout, 0);
    if (pango_layout_get_line_count(layout) == 1 && line && line->runs && !line->runs->next) {
        const PangoAnalysis& a = static_cast<PangoGlyphItem*>(line->runs->data)->item->analysis;
        PangoRectangle logical;
        pango_layout_get_extents(layout, nullptr, &logical);
        kind.usable = a.font && a.level == 0 && (a.flags & kShapeFlags) == 0 && a.extra_attrs == nullptr &&
                      logical.x == 0 && logical.y == 0;
        // Each character first in a text (where no earlier font is kept for it) and after
        // the probe character: the same font and item.
        for (char c = 0x20; kind.usable && c < 0x7F; ++c) {
            const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
            if (letter && !letters) continue;
            kind.usable = OneItemOf(context, desc, std::string{c, *probe}, a) &&
                          OneItemOf(context, desc, std::string{*probe, c}, a);
        }
        if (kind.usable) {
            kind.analysis = a;
            // Other flags tell about the item the analysis sits in, not about shaping.
            kind.analysis.flags = 0;
            g_object_ref(kind.analysis.font);
            kind.baseline = pango_layout_get_baseline(layout);
            kind.height = logical.height;
            kind.hb = pango_font_get_hb_font(a.font);
            if (kind.hb && a.gravity == PANGO_GRAVITY_SOUTH && a.language) {
                hb_face_t* face = hb_font_get_face(kind.hb);
                kind.pieces = !hb_ot_color_has_layers(face) && !hb_ot_color_has_png(face) &&
                              !hb_ot_color_has_svg(face);
                hb_feature_t features[32];
                guint count = 0;
                pango_font_get_features(a.font, features, G_N_ELEMENTS(features), &count);
                kind.features.assign(features, features + count);
                kind.script = static_cast<hb_script_t>(g_unicode_script_to_iso15924(static_cast<GUnicodeScript>(a.script)));
                kind.language = hb_language_from_string(pango_language_to_string(a.language), -1);
            }
        }
    }
    g_object_unref(layout);
    return kind;
}

// Made once per font map (one a thread) and font description, and kept for the process (a few
// hundred bytes each): every context is made by CreatePangoContext, so the contexts of a font
// map share its fonts and options.
const PlainFont& PlainFontOf(PangoContext* context, const PangoFontDescription* desc) {
    static std::mutex mutex;
    static auto* fonts = new std::vector<std::unique_ptr<PlainFont>>();
    PangoFontMap* map = pango_context_get_font_map(context);
    std::lock_guard<std::mutex> lock(mutex);
    for (const auto& font : *fonts) {
        if (font->map == map && pango_font_description_equal(font->desc, desc)) return *font;
    }
    auto font = std::make_unique<PlainFont>();
    font->map = static_cast<PangoFontMap*>(g_object_ref(map));
    font->desc = pango_font_description_copy(desc);
    font->kinds[0] = MakePlainKind(context, desc, true);
    font->kinds[1] = MakePlainKind(context, desc, false);
    fonts->push_back(std::move(font));
    return *fonts->back();
}

}  // namespace

TextShaper::TextShaper(PangoContext* context) : context_(context) {}

TextShaper::~TextShaper() = default;

bool TextShaper::MayBeRun(const std::u16string& text, const FontInfo& font, bool* letters) const {
    if (!runs_enabled_ || font.underline || text.empty() || text.size() > kMaxPlainRun) return false;
    bool letter = false;
    bool ink = false;
    for (const char16_t c : text) {
        if (c < 0x20 || c > 0x7E) return false;
        letter = letter || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
        ink = ink || c != u' ';
    }
    *letters = letter;
    // Spaces alone take no font of their own in a layout.
    return ink;
}

TextShaper::Outcome TextShaper::Shape(const std::u16string& text, const FontInfo& font, bool letters,
                                      ShapedRun* run) {
    const PlainKind& kind = PlainFontOf(context_, font.font).kinds[letters ? 0 : 1];
    if (!kind.usable) return Outcome::kNotARun;
    const std::string ascii(text.begin(), text.end());
    PangoGlyphString* glyphs = pango_glyph_string_new();
    const bool round = pango_context_get_round_glyph_positions(context_);
    if (!pieces_enabled_ || !ShapeInPieces(ascii, kind, round, glyphs)) {
        pango_shape_with_flags(ascii.data(), static_cast<int>(ascii.size()), ascii.data(),
                               static_cast<int>(ascii.size()), &kind.analysis, glyphs,
                               round ? PANGO_SHAPE_ROUND_POSITIONS : PANGO_SHAPE_NONE);
    }
    bool drawable = true;
    int64_t width = 0;
    for (int i = 0; i < glyphs->num_glyphs; ++i) {
        PangoGlyphInfo& glyph = glyphs->glyphs[i];
        // A box for a missing glyph, or a glyph moved off the baseline, is drawn by the layout.
        drawable = drawable && !(glyph.glyph & PANGO_GLYPH_UNKNOWN_FLAG) && glyph.geometry.y_offset == 0;
        glyph.geometry.y_offset = kind.baseline;
        width += glyph.geometry.width;
    }
    drawable = drawable && width >= 0 && width <= INT32_MAX;
    if (!drawable) {
        pango_glyph_string_free(glyphs);
        return Outcome::kNeedsLayout;
    }
    run->glyphs = glyphs;
    run->font = static_cast<PangoFont*>(g_object_ref(kind.analysis.font));
    run->width = static_cast<int>(width);
    run->height = kind.height;
    return Outcome::kShaped;
}

const RunPieces::Piece& RunPieces::Get(const PlainKind& kind, const std::string& text, size_t from, size_t to,
                                       bool round) {
    const bool before = from > 0;
    const bool after = to < text.size();
    const PlainKind* kind_id = &kind;
    key.assign(reinterpret_cast<const char*>(&kind_id), sizeof kind_id);
    key += round ? '\1' : '\0';
    key += before ? text[from - 1] : '\0';
    key.append(text, from, to - from);
    key += after ? text[to] : '\0';
    auto [it, made] = kept.try_emplace(key);
    if (!made) return it->second;
    Piece& piece = it->second;

    // Shaped as pango shapes a run, with the neighbours in the text and the ends of the text.
    const size_t lo = before ? from - 1 : from;
    const size_t hi = after ? to + 1 : to;
    hb_buffer_clear_contents(buffer);
    hb_buffer_set_direction(buffer, HB_DIRECTION_LTR);
    hb_buffer_set_script(buffer, kind.script);
    hb_buffer_set_language(buffer, kind.language);
    hb_buffer_set_cluster_level(buffer, HB_BUFFER_CLUSTER_LEVEL_MONOTONE_CHARACTERS);
    hb_buffer_set_flags(buffer, static_cast<hb_buffer_flags_t>(HB_BUFFER_FLAG_PRODUCE_UNSAFE_TO_CONCAT |
                                                               (before ? 0 : HB_BUFFER_FLAG_BOT) |
                                                               (after ? 0 : HB_BUFFER_FLAG_EOT)));
    hb_buffer_set_invisible_glyph(buffer, PANGO_GLYPH_EMPTY);
    hb_buffer_add_utf8(buffer, text.data() + lo, static_cast<int>(hi - lo), 0, static_cast<int>(hi - lo));
    hb_shape(kind.hb, buffer, kind.features.data(), static_cast<unsigned>(kind.features.size()));
    unsigned count = 0;
    const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
    const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, nullptr);
    // The piece's bytes in the buffer.
    const unsigned first = before ? 1 : 0;
    const unsigned end = first + static_cast<unsigned>(to - from);
    // An end joins when a cluster starts there whose glyphs HarfBuzz does not mark unsafe to
    // concatenate (set when some lookup looked across that point); the text's ends always do.
    bool left = !before;
    bool right = !after;
    bool clean = true;
    piece.glyphs.reserve(count);
    for (unsigned i = 0; i < count; ++i) {
        const unsigned cluster = infos[i].cluster;
        const bool unsafe = hb_glyph_info_get_glyph_flags(&infos[i]) & HB_GLYPH_FLAG_UNSAFE_TO_CONCAT;
        if (before && cluster == first) left = true;
        if (after && cluster == end) right = true;
        if ((before && cluster == first) || (after && cluster == end)) clean = clean && !unsafe;
        if (cluster < first || cluster >= end) continue;
        // A missing glyph is left to pango, which shapes it as its own unknown glyph.
        clean = clean && infos[i].codepoint != 0;
        PangoGlyphGeometry g{positions[i].x_advance, positions[i].x_offset, -positions[i].y_offset};
        if (round) {
            g.width = PANGO_UNITS_ROUND(g.width);
            g.x_offset = PANGO_UNITS_ROUND(g.x_offset);
            g.y_offset = PANGO_UNITS_ROUND(g.y_offset);
        }
        piece.glyphs.push_back(Glyph{infos[i].codepoint, g, static_cast<int>(cluster - first)});
    }
    piece.joins = clean && left && right;
    return piece;
}

bool TextShaper::ShapeInPieces(const std::string& text, const PlainKind& kind, bool round,
                               PangoGlyphString* glyphs) {
    if (!kind.pieces) return false;
    if (!pieces_) pieces_ = std::make_unique<RunPieces>();
    RunPieces& pieces = *pieces_;
    // Emptied between runs, never within one: the parts point into it.
    if (pieces.kept.size() + 2 * text.size() > RunPieces::kMaxPieces) pieces.kept.clear();
    // Pieces end after digits, which fonts seldom kern or join with what follows, and first
    // also after spaces; fonts that look across a space from its other side get only the
    // first cut.
    size_t count = 0;
    bool joined = false;
    for (const bool after_spaces : {true, false}) {
        pieces.parts.clear();
        count = 0;
        joined = true;
        size_t start = 0;
        for (size_t i = 1; joined && i <= text.size(); ++i) {
            const char c = text[i - 1];
            if (i < text.size() && !(c >= '0' && c <= '9') && !(after_spaces && c == ' ')) continue;
            if (i - start > RunPieces::kMaxPiece) return false;
            const RunPieces::Piece& piece = pieces.Get(kind, text, start, i, round);
            joined = piece.joins;
            pieces.parts.push_back({&piece, start});
            count += piece.glyphs.size();
            start = i;
        }
        if (joined) break;
    }
    if (!joined) return false;
    pango_glyph_string_set_size(glyphs, static_cast<int>(count));
    int k = 0;
    int last = -1;
    for (const RunPieces::Part& part : pieces.parts) {
        for (const RunPieces::Glyph& g : part.piece->glyphs) {
            PangoGlyphInfo& info = glyphs->glyphs[k];
            const int cluster = static_cast<int>(part.start) + g.cluster;
            info.glyph = g.glyph;
            info.geometry = g.geometry;
            info.attr = PangoGlyphVisAttr{};
            info.attr.is_cluster_start = cluster != last;
            glyphs->log_clusters[k++] = cluster;
            last = cluster;
        }
    }
    ++pieced_runs_;
    return true;
}

}  // namespace ui
