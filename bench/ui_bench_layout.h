/*
 * Times how long control trees take to build, arrange, repaint and answer mouse moves, and sets
 * some of those times beside the same work done by hand. The benchmarks run lambdas through
 * Seconds and pass the result to Record under a text label. Tree building stays outside the timed
 * lambdas, except in the last benchmark, where it is the thing measured. SkinRegistry is shared
 * state: a benchmark that needs it calls Startup, then registers its colours, and calls
 * ResetForTesting when done. Trees shown in a window are handed over with SetRoot, while the loose
 * lists of the last benchmark are deleted there.
 */
#pragma once
// The layout and painting benchmarks (see the file comment of ui_bench.cpp).
// Part of ui_bench.cpp, included there where this section stands: it uses that file's
// helpers (Record, Seconds, BenchWindow) and its anonymous namespace.

// ---- Layout and painting ------------------------------------------------------------------------

ui::VBox* MakeRows(int rows) {
    auto* box = new ui::VBox();
    for (int i = 0; i < rows; ++i) {
        auto* row = new ui::HBox();
        // With an automatic height the row has to get its size from its cells, which are 20 high,
        // so arranging has real measuring to do.
        row->SetFixedHeight(ui::PlaceHolder::kAuto);
        for (int j = 0; j < 3; ++j) {
            auto* cell = new ui::Control();
            cell->SetFixedWidth(50);
            cell->SetFixedHeight(20);
            cell->SetBkColor(j == 1 ? u"benchblue" : u"benchred");
            row->Add(cell);
        }
        box->Add(row);
    }
    return box;
}

// Arranges a fresh tree for each iteration, because a tree that was arranged before keeps its row
// estimates and would no longer give a "first" time.
void BM_ArrangeRows(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    const std::string n = std::to_string(rows);
    for (auto _ : state) {
        BenchWindow window;
        ui::VBox* box = MakeRows(rows);
        window.SetRoot(box);
        // The height matches the cells' 20 pixels, so all rows fit: 1000 rows give 20000 and
        // 100000 rows give 2000000. Changing the cell height in MakeRows means changing this
        // factor too.
        const ui::Rect rect(0, 0, 800, 20 * rows);
        Record("arrange " + n + " rows first", Seconds([&] { box->SetPos(rect); }));
        // The second arrangement is measured for one size, and its label has that size written in,
        // so the condition and the label must change together.
        if (rows == 10000) {
            box->SetPos(ui::Rect(0, 0, 800, 1));  // the box moves, the rows keep their estimates
            Record("arrange 10000 rows again", Seconds([&] { box->SetPos(rect); }));
        }
    }
}
BENCHMARK(BM_ArrangeRows)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

// Paints a 600-pixel window onto a tree of 10000 rows. At 20 pixels a row about 30 rows fall
// inside the window, so the result also shows how well the painting passes over the many rows
// outside it.
void BM_PaintRows(benchmark::State& state) {
    ui::SkinRegistry::Startup(u"/nonexistent/", nullptr, u"", u"");
    // These two names are the ones MakeRows gives its cells; they are registered here because this
    // benchmark paints, while BM_ArrangeRows only arranges.
    ui::SkinRegistry::AddTextColor(u"benchred", 0xFFCC3333);
    ui::SkinRegistry::AddTextColor(u"benchblue", 0xFF3333CC);
    BenchWindow window;
    ui::VBox* box = MakeRows(10000);
    window.SetRoot(box);
    box->SetPos(ui::Rect(0, 0, 800, 600));
    std::unique_ptr<ui::IRenderContext> context = ui::SkinRegistry::CreateRenderContext();
    context->Resize(800, 600);
    const ui::Rect whole(0, 0, 800, 600);
    // A strip as high as one row: with rows stacked every 20 pixels, 300 / 20 = 15, so it covers
    // the row with index 15 and touches no other.
    const ui::Rect one_row(0, 300, 800, 320);
    for (auto _ : state) {
        Record("paint one row", Seconds([&] {
                   // The duration passed to Record covers twenty paints, not one; the whole-window
                   // case uses the same count, so the two compare directly.
                   for (int i = 0; i < 20; ++i) box->PaintWithAlpha(context.get(), one_row);
               }));
        Record("paint whole window", Seconds([&] {
                   for (int i = 0; i < 20; ++i) box->PaintWithAlpha(context.get(), whole);
               }));
    }
    ui::SkinRegistry::ResetForTesting();
}
BENCHMARK(BM_PaintRows)->Unit(benchmark::kMillisecond);

// Mouse routing: WM_MOUSEMOVE into an 800 x 600 window of 300 controls (15 rows of 20 cells
// of 40 x 40), each move over another cell, so the hit test, the hover change and the MouseMove
// dispatch all run; beside a linear search of the same 300 rectangles and one callback.
void BM_MouseMove(benchmark::State& state) {
    // Declared first so that the fake backend is in place before the class is registered and the
    // window created, and outlives both of them.
    platform::ScopedFakeBackend fake;
    platform::WindowClass wc;
    wc.name = u"KestoBenchMouse";
    wc.procedure = &ui::Window::WindowProcedure;
    platform::RegisterClass(wc);
    BenchWindow window;
    // The window object travels as the creation parameter, the usual way for a window procedure to
    // learn which object belongs to the handle.
    const platform::WindowHandle h = platform::CreateWindowEx(
        0, wc.name, u"", platform::WS_POPUP | platform::WS_VISIBLE, 0, 0, 800, 600, {}, &window);
    auto* root = new ui::VBox();
    int moves = 0;
    std::vector<ui::Rect> rects;
    for (int r = 0; r < 15; ++r) {
        auto* row = new ui::HBox();
        row->SetFixedHeight(40);
        for (int c = 0; c < 20; ++c) {
            auto* cell = new ui::Control();
            cell->SetFixedWidth(40);
            // The comma expression counts the move and then returns true. The handler holds a
            // reference to the local counter, so moves must not be dispatched after this function
            // returns.
            cell->AttachEvent(ui::EventKind::MouseMove, [&moves](ui::EventArgs*) { return ++moves, true; });
            row->Add(cell);
            // Keeps the same cell rectangles in row order for the linear search. They must agree
            // with the 40 x 40 layout above, or the two measurements would look for different
            // targets.
            rects.emplace_back(c * 40, r * 40, c * 40 + 40, r * 40 + 40);
        }
        root->Add(row);
    }
    window.SetRoot(root);
    root->SetPos(ui::Rect(0, 0, 800, 600));
    std::vector<platform::LParam> points;
    for (int i = 0; i < 300; ++i) {
        // A stride that visits every cell, far apart from one move to the next.
        const int cell = (i * 7) % 300;
        // Aims at the centre of the cell, away from shared edges. For i = 3 the cell is 21, column
        // 1 of row 1, which gives the point (60, 60).
        points.push_back(platform::MakeLParam((cell % 20) * 40 + 20, (cell / 20) * 40 + 20));
    }
    constexpr int kMoves = 3000;
    // Wrapped in std::function so that the baseline also pays for an indirect call for each hit,
    // not just for an inlined increment.
    std::function<void()> callback = [&moves] { ++moves; };
    for (auto _ : state) {
        Record("mouse move 300 controls", Seconds([&] {
                   for (int i = 0; i < kMoves; ++i)
                       window.HandleMessage(platform::WM_MOUSEMOVE, 0, points[i % points.size()]);
               }));
        Record("linear search 300 rects", Seconds([&] {
                   for (int i = 0; i < kMoves; ++i) {
                       const ui::Point p{platform::GetXLParam(points[i % points.size()]),
                                         platform::GetYLParam(points[i % points.size()])};
                       // The rectangles lie in row order, so a hit in cell n takes n + 1 tests.
                       // Over a full round that averages 150.5 tests for each move.
                       for (const ui::Rect& r : rects) {
                           if (r.Contains(p)) {
                               callback();
                               break;
                           }
                       }
                   }
               }));
    }
    benchmark::DoNotOptimize(moves);
    // Clears the handle's user data before destroying it, so that a procedure looking there for
    // its object finds null during destruction.
    platform::SetWindowLongPtr(h, platform::GWL_USERDATA, 0);
    platform::DestroyWindow(h);
}
BENCHMARK(BM_MouseMove)->Unit(benchmark::kMillisecond);

// A window of the controls skins are made of: 800 x 600, 15 rows of 20 cells of 40 x 40 —
// labels with text, buttons with colours and borders, 20 nine-part pictures, two check boxes
// and a progress ring. The full repaint (DoPaint of the whole client area) beside (a) the same
// picture drawn straight with cairo and pango from layouts made once and (b) a bare cairo paint;
// the hover repaint of one button beside the full one.
void BM_ControlsWindow(benchmark::State& state) {
    platform::ScopedFakeBackend fake;
    // This has to be a writable array, since mkdtemp replaces the X characters in place; the
    // folder name is then read from the same array.
    char folder_template[] = "/tmp/kesto_bench_XXXXXX";
    const std::string folder = mkdtemp(folder_template) ? folder_template : "/tmp";
    {
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 20, 20);
        cairo_t* cr = cairo_create(s);
        cairo_set_source_rgb(cr, 0.3, 0.5, 0.8);
        cairo_paint(cr);
        cairo_set_source_rgb(cr, 0.9, 0.9, 0.9);
        // The light square runs from 5 to 15 in both directions and leaves a 5-pixel frame, which
        // matches the corner sizes used for the nine-part drawing below.
        cairo_rectangle(cr, 5, 5, 10, 10);
        cairo_fill(cr);
        cairo_destroy(cr);
        cairo_surface_write_to_png(s, (folder + "/nine.png").c_str());
        cairo_surface_destroy(s);
    }
    std::u16string wide_folder;
    ui::StringHelper::Utf8ToUtf16((folder + "/").c_str(), wide_folder);
    ui::SkinRegistry::Startup(wide_folder, nullptr, u"", u"");
    EnsureFont();
    ui::SkinRegistry::AddTextColor(u"textdefaultcolor", 0xFF202020);
    ui::SkinRegistry::AddTextColor(u"benchbutton", 0xFFDDE4EE);
    ui::SkinRegistry::AddTextColor(u"benchhot", 0xFFC0D0F0);
    ui::SkinRegistry::AddTextColor(u"benchborder", 0xFF6080A0);
    ui::SkinRegistry::AddTextColor(u"benchring", 0xFF3080F0);
    BenchWindow window;
    const platform::WindowHandle h = window.Open(u"KestoBenchControls", 800, 600);
    enum Kind { kLabel, kButton, kNine, kCheck, kRing };
    // Filled in the same row order as the controls, so the hand-drawn version can look up by index
    // what stands in cell i.
    std::vector<Kind> kinds;
    auto* root = new ui::VBox();
    ui::Button* hover_button = nullptr;
    for (int r = 0; r < 15; ++r) {
        auto* row = new ui::HBox();
        row->SetFixedHeight(40);
        for (int c = 0; c < 20; ++c) {
            const int i = r * 20 + c;
            // The order of the tests matters: the nine-part case comes first and takes 7, 22, 37
            // up to 292, twenty cells in all. Cells 150 to 152 leave remainders 0 to 2 and so
            // reach their own tests. The rest split by parity, for example 8 is a label and 9 a
            // button.
            const Kind kind = i % 15 == 7 ? kNine : i == 150 || i == 151 ? kCheck : i == 152 ? kRing
                              : i % 2 == 0 ? kLabel : kButton;
            ui::Control* control = nullptr;
            const std::u16string text = ui::StringHelper::Printf(u"L%d", i);
            if (kind == kLabel) {
                auto* label = new ui::Label();
                label->SetText(text);
                label->SetFont(u"bench");
                control = label;
            } else if (kind == kButton) {
                auto* button = new ui::Button();
                button->SetText(text);
                button->SetFont(u"bench");
                button->ApplyAttributeList(u"normalcolor=\"benchbutton\" hotcolor=\"benchhot\" "
                                           u"bordercolor=\"benchborder\" bordersize=\"1\"");
                // Picks the first button of row 7. Cell 140 is even and becomes a label, so this
                // is cell 141, at (40, 280). Changing the pattern of kinds must leave a button in
                // this row, as the pointer is used later without a test.
                if (!hover_button && r == 7) hover_button = button;
                control = button;
            } else if (kind == kNine) {
                control = new ui::Control();
                control->SetBkImage(u"file='nine.png' corner='5,5,5,5'");
            } else if (kind == kCheck) {
                auto* check = new ui::CheckBox();
                check->SetText(text);
                check->SetFont(u"bench");
                control = check;
            } else {
                auto* ring = new ui::CircleProgress();
                ring->ApplyAttributeList(u"circlewidth=\"4\" fgcolor=\"benchring\" value=\"60\"");
                control = ring;
            }
            control->SetFixedWidth(40);
            control->SetFixedHeight(40);
            row->Add(control);
            kinds.push_back(kind);
        }
        root->Add(row);
    }
    window.SetRoot(root);
    root->SetPos(ui::Rect(0, 0, 800, 600));
    platform::Rect whole{0, 0, 800, 600};
    // Lets pending work from opening and filling the window finish, so it does not count towards
    // the first measured repaint.
    fake.RunUntilIdle();
    hover_button->SetState(ui::ControlState::Hot);
    // Has a useful value only after the root's SetPos has arranged the tree.
    const ui::Rect hover = hover_button->GetPos();
    platform::Rect hover_rect{hover.left, hover.top, hover.right, hover.bottom};

    // (a): the same picture with layouts made once.
    ui::RenderContext_GdiPlus rc;
    rc.Resize(800, 600);
    // Borrowed from the render context, so the cleanup below does not destroy it. Both cairo
    // baselines draw through it.
    cairo_t* cr = rc.GetDC()->cr();
    PangoContext* pc = pango_font_map_create_context(pango_cairo_font_map_get_default());
    std::vector<PangoLayout*> layouts;
    // Makes a layout for every cell, also for pictures and the ring that show no text, so that
    // layouts[i] needs no separate index.
    for (int i = 0; i < 300; ++i) {
        PangoLayout* layout = pango_layout_new(pc);
        const std::string text = "L" + std::to_string(i);
        pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
        pango_layout_set_font_description(layout, ui::SkinRegistry::GetFont(u"bench")->font);
        layouts.push_back(layout);
    }
    cairo_surface_t* nine = cairo_image_surface_create_from_png((folder + "/nine.png").c_str());
    // Each table entry is a start and a length; a selects the column and b the row. Corners keep
    // their size, 5 to 5, while the middle stretches from 10 to 30, a factor of 3.
    auto draw_nine = [&](double x, double y) {
        // Corners 5 of a 20 x 20 picture into 40 x 40: nine scaled pieces.
        const double src[3][2] = {{0, 5}, {5, 10}, {15, 5}};
        const double dst[3][2] = {{0, 5}, {5, 30}, {35, 5}};
        for (int a = 0; a < 3; ++a) {
            for (int b = 0; b < 3; ++b) {
                cairo_save(cr);
                cairo_rectangle(cr, x + dst[a][0], y + dst[b][0], dst[a][1], dst[b][1]);
                // The clip is set before the scaling, while coordinates are still window pixels.
                // It keeps each piece from painting the rest of the picture over its neighbours.
                cairo_clip(cr);
                cairo_translate(cr, x + dst[a][0], y + dst[b][0]);
                cairo_scale(cr, dst[a][1] / src[a][1], dst[b][1] / src[b][1]);
                // The negative offset puts the piece's first source pixel at the translated
                // origin. For the top middle piece at x = 280, source pixel 5 lands on 285 and
                // pixel 15 on 315. The restore then drops the clip and scale before the next
                // piece.
                cairo_set_source_surface(cr, nine, -src[a][0], -src[b][0]);
                cairo_paint(cr);
                cairo_restore(cr);
            }
        }
    };
    for (auto _ : state) {
        Record("full repaint 300 controls", Seconds([&] {
                   for (int k = 0; k < 5; ++k) {
                       // Invalidating only marks the area; RunUntilIdle then lets the paint
                       // happen, so both belong inside the timing.
                       platform::InvalidateRect(h, &whole, false);
                       fake.RunUntilIdle();
                   }
               }));
        Record("hover repaint one button", Seconds([&] {
                   for (int k = 0; k < 5; ++k) {
                       // The same steps for one 40 x 40 button, which is 1/300 of the window's
                       // area. Comparing it with the full repaint shows what painting costs beyond
                       // the area drawn.
                       platform::InvalidateRect(h, &hover_rect, false);
                       fake.RunUntilIdle();
                   }
               }));
        Record("cairo+pango same picture", Seconds([&] {
                   for (int k = 0; k < 5; ++k) {
                       rc.Clear();
                       for (int i = 0; i < 300; ++i) {
                           const double x = (i % 20) * 40, y = (i / 20) * 40;
                           if (kinds[i] == kNine) {
                               draw_nine(x, y);
                               continue;
                           }
                           if (kinds[i] == kRing) {
                               // The previous cell's text step leaves a current point that
                               // cairo_restore does not remove. Without a new path, cairo_arc
                               // would draw a line from that point to the start of the ring.
                               cairo_new_path(cr);
                               cairo_set_line_width(cr, 4);
                               cairo_set_source_rgb(cr, 0.19, 0.5, 0.94);
                               // Starts at the top and sweeps 0.6 of a circle, 216 degrees, to
                               // match the value of 60 given to the ring control.
                               cairo_arc(cr, x + 20.5, y + 20.5, 16, -M_PI / 2, -M_PI / 2 + 0.6 * 2 * M_PI);
                               cairo_stroke(cr);
                               continue;
                           }
                           if (kinds[i] == kButton) {
                               cairo_set_source_rgb(cr, 0.87, 0.89, 0.93);
                               cairo_rectangle(cr, x, y, 40, 40);
                               cairo_fill(cr);
                               cairo_set_source_rgb(cr, 0.38, 0.5, 0.63);
                               cairo_set_line_width(cr, 1);
                               cairo_rectangle(cr, x + 0.5, y + 0.5, 39, 39);
                               cairo_stroke(cr);
                           }
                           // Labels, buttons and check boxes come here for their text. The clip
                           // keeps long text inside its own cell, and the restore lifts it for the
                           // next one.
                           cairo_save(cr);
                           cairo_rectangle(cr, x, y, 40, 40);
                           cairo_clip(cr);
                           cairo_set_source_rgb(cr, 0.125, 0.125, 0.125);
                           cairo_move_to(cr, x + 4, y + 12);
                           pango_cairo_show_layout(cr, layouts[i]);
                           cairo_restore(cr);
                       }
                       cairo_surface_flush(rc.GetDC()->surface());
                   }
               }));
        Record("bare cairo paint 800x600", Seconds([&] {
                   for (int k = 0; k < 5; ++k) {
                       cairo_set_source_rgb(cr, 1, 1, 1);
                       cairo_paint(cr);
                       cairo_surface_flush(rc.GetDC()->surface());
                   }
               }));
    }
    cairo_surface_destroy(nine);
    for (PangoLayout* layout : layouts) g_object_unref(layout);
    g_object_unref(pc);
    platform::SetWindowLongPtr(h, platform::GWL_USERDATA, 0);
    platform::DestroyWindow(h);
    ui::SkinRegistry::ResetForTesting();
    // The picture goes first because rmdir removes a directory only when it is empty.
    std::remove((folder + "/nine.png").c_str());
    rmdir(folder.c_str());
}
BENCHMARK(BM_ControlsWindow)->Unit(benchmark::kMillisecond);

// Rows from a skin: 1,000 list rows of 8 controls built from a row skin parsed once (the
// registry's cache), beside the same rows built in code (construct, SetAttribute, Add). The
// first build, which parses the file, is reported beside them.
const char kRowSkin[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Window>\n"
    "  <HBox name=\"row\" height=\"36\" padding=\"8,4,8,4\" bkcolor=\"white\">\n"
    "    <Control name=\"icon\" width=\"16\" height=\"16\" valign=\"center\" bkcolor=\"benchblue\"/>\n"
    "    <VBox name=\"texts\" margin=\"8,0,0,0\">\n"
    "      <Label name=\"title\" text=\"Buy milk\" height=\"16\" font=\"0\"/>\n"
    "      <Label name=\"detail\" text=\"Groceries\" height=\"12\" normaltextcolor=\"benchred\"/>\n"
    "    </VBox>\n"
    "    <Label name=\"time\" text=\"09:30\" width=\"40\" align=\"right\"/>\n"
    "    <Control name=\"flag\" width=\"8\" height=\"8\" valign=\"center\" bkcolor=\"benchred\"/>\n"
    "    <Button name=\"more\" width=\"16\" height=\"16\" valign=\"center\" tooltiptext=\"More\"/>\n"
    "  </HBox>\n</Window>\n";

// Creates a control and sets its attributes one by one in the order listed. The caller owns the
// result until it is added to a parent.
template <typename T>
T* Made(std::initializer_list<std::pair<const char16_t*, const char16_t*>> attributes) {
    T* control = new T();
    for (const auto& [name, value] : attributes) control->SetAttribute(name, value);
    return control;
}

// Builds the code counterpart of kRowSkin, using the same attribute names and string values, so
// attribute parsing is part of the cost on both sides. The returned row has no parent yet.
ui::HBox* RowInCode() {
    auto* row = Made<ui::HBox>({{u"name", u"row"}, {u"height", u"36"}, {u"padding", u"8,4,8,4"}, {u"bkcolor", u"white"}});
    row->Add(Made<ui::Control>({{u"name", u"icon"}, {u"width", u"16"}, {u"height", u"16"}, {u"valign", u"center"},
                                {u"bkcolor", u"benchblue"}}));
    auto* texts = Made<ui::VBox>({{u"name", u"texts"}, {u"margin", u"8,0,0,0"}});
    texts->Add(Made<ui::Label>({{u"name", u"title"}, {u"text", u"Buy milk"}, {u"height", u"16"}, {u"font", u"0"}}));
    texts->Add(Made<ui::Label>({{u"name", u"detail"}, {u"text", u"Groceries"}, {u"height", u"12"},
                                {u"normaltextcolor", u"benchred"}}));
    row->Add(texts);
    row->Add(Made<ui::Label>({{u"name", u"time"}, {u"text", u"09:30"}, {u"width", u"40"}, {u"align", u"right"}}));
    row->Add(Made<ui::Control>({{u"name", u"flag"}, {u"width", u"8"}, {u"height", u"8"}, {u"valign", u"center"},
                                {u"bkcolor", u"benchred"}}));
    row->Add(Made<ui::Button>({{u"name", u"more"}, {u"width", u"16"}, {u"height", u"16"}, {u"valign", u"center"},
                               {u"tooltiptext", u"More"}}));
    return row;
}

void BM_RowsFromSkin(benchmark::State& state) {
    constexpr int kRows = 1000;
    char folder_template[] = "/tmp/kesto_rows_XXXXXX";
    const std::string folder = mkdtemp(folder_template);
    const std::string path = folder + "/row.xml";
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fputs(kRowSkin, f);
        std::fclose(f);
    }
    std::u16string wide_folder;
    ui::StringHelper::Utf8ToUtf16((folder + "/").c_str(), wide_folder);
    ui::SkinRegistry::Startup(wide_folder, nullptr, u"", u"");
    ui::SkinRegistry::AddTextColor(u"benchred", 0xFFCC3333);
    ui::SkinRegistry::AddTextColor(u"benchblue", 0xFF3333CC);
    const std::u16string skin = u"row.xml";
    {
        auto* row = new ui::HBox();
        // Runs once, before the loop, so that the builds timed later find the skin already parsed.
        Record("first row build (parse)", Seconds([&] { ui::SkinRegistry::BuildBoxFromXml(row, skin, nullptr); }));
        // Five is the number of direct children: icon, texts, time, flag and more. Title and
        // detail sit inside texts and do not count. After SkipWithError the loop below runs no
        // iterations.
        if (row->GetCount() != 5) state.SkipWithError("the row skin did not build");
        delete row;
    }
    for (auto _ : state) {
        auto* list = new ui::VBox();
        Record("1000 rows from cached skin", Seconds([&] {
                   for (int i = 0; i < kRows; ++i) {
                       auto* row = new ui::HBox();
                       ui::SkinRegistry::BuildBoxFromXml(row, skin, nullptr);
                       list->Add(row);
                   }
               }));
        // Stands outside the timed lambda so that tearing down the rows is not measured. The list
        // belongs to no window, hence the explicit delete.
        delete list;
        list = new ui::VBox();
        Record("1000 rows in code", Seconds([&] {
                   for (int i = 0; i < kRows; ++i) list->Add(RowInCode());
               }));
        delete list;
    }
    // Checks for the entry first, because operator[] would otherwise insert a zero when the loop
    // was skipped. The division turns the time of 1000 rows into that of one, so 50 ms becomes 50
    // microseconds.
    if (g_best.count("1000 rows from cached skin"))
        g_best["one row from cached skin"] = g_best["1000 rows from cached skin"] / kRows;
    ui::SkinRegistry::ResetForTesting();
    std::remove(path.c_str());
    rmdir(folder.c_str());
}
BENCHMARK(BM_RowsFromSkin)->Unit(benchmark::kMillisecond);
