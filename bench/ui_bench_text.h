#pragma once
// The text engine's benchmarks (see the file comment of ui_bench.cpp).
// Part of ui_bench.cpp, included there where this section stands: it uses that file's
// helpers (Record, Seconds, BenchWindow) and its anonymous namespace.

// ---- Text engine --------------------------------------------------------------------------------

std::u16string LinesOfText(size_t length) {
    std::u16string text;
    while (text.size() < length) {
        text += u"The quick brown fox jumps over the lazy dog 0123";
        text += text.size() + 1 < length ? u"\n" : u"";
    }
    text.resize(length);
    return text;
}

PangoFontDescription* EngineFont() {
    PangoFontDescription* font = pango_font_description_new();
    pango_font_description_set_family(font, ui::SkinRegistry::kCjkFace);
    pango_font_description_set_absolute_size(font, 16.0 * PANGO_SCALE);
    return font;
}

PangoLayout* BaselineLayout(PangoContext* pc) {
    PangoLayout* layout = pango_layout_new(pc);
    PangoFontDescription* font = EngineFont();
    pango_layout_set_font_description(layout, font);
    pango_font_description_free(font);
    return layout;
}

// Argument 0: pango alone; 1: the engine.
void BM_TextEdit(benchmark::State& state) {
    const bool engine = state.range(0) != 0;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 400, 300);
    ui::DrawTarget target(surface);
    const ui::Rect client(0, 0, 400, 300);
    ui::test::FakeTextHost host;
    host.client = client;
    host.max_length = 1 << 20;
    host.Start();
    const std::u16string text = LinesOfText(10000);
    host.services->TxSetText(text);
    host.SetSel(5000, 5000);
    PangoContext* pc = pango_font_map_create_context(pango_cairo_font_map_get_default());
    PangoLayout* layout = BaselineLayout(pc);
    const std::string utf8 = platform::WideToMultiByte(platform::kCodePageUtf8, text);
    for (auto _ : state) {
        const double s = Seconds([&] {
            if (engine) {
                host.Send(platform::WM_CHAR, u'x', 1);
                host.services->TxDraw(ui::DVASPECT_CONTENT, 0, nullptr, nullptr, &target, nullptr,
                                      &client, nullptr, &client, nullptr, 0, ui::TXTVIEW_ACTIVE);
            } else {
                pango_layout_set_text(layout, utf8.data(), static_cast<int>(utf8.size()));
                cairo_move_to(target.cr(), 0, 0);
                pango_cairo_show_layout(target.cr(), layout);
            }
            cairo_surface_flush(surface);
        });
        Record(engine ? "text edit + redraw" : "pango set_text + show", s);
    }
    g_object_unref(layout);
    g_object_unref(pc);
    host.Drop();
    cairo_surface_destroy(surface);
}
BENCHMARK(BM_TextEdit)->ArgName("engine")->Arg(0)->Arg(1)->Arg(0)->Arg(1)->Arg(0)->Arg(1);

// Argument 0: pango alone; 1: the engine.
void BM_TextNaturalHeight(benchmark::State& state) {
    const bool engine = state.range(0) != 0;
    ui::test::FakeTextHost host;
    host.client = ui::Rect(0, 0, 400, 300);
    host.property_bits = ui::TXTBIT_MULTILINE | ui::TXTBIT_WORDWRAP;
    host.Start();
    std::u16string text;
    while (text.size() < 2000) text += u"Words wrap at the width given, 中文也一样. ";
    text.resize(2000);
    host.services->TxSetText(text);
    PangoContext* pc = pango_font_map_create_context(pango_cairo_font_map_get_default());
    PangoLayout* layout = BaselineLayout(pc);
    const std::string utf8 = platform::WideToMultiByte(platform::kCodePageUtf8, text);
    pango_layout_set_text(layout, utf8.data(), static_cast<int>(utf8.size()));
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    int round = 0;
    long sum = 0;
    for (auto _ : state) {
        const int width = 300 + (round++ & 1);
        const double s = Seconds([&] {
            if (engine) {
                sum += host.NaturalHeight(width);
            } else {
                pango_layout_set_width(layout, width * PANGO_SCALE);
                PangoRectangle logical;
                pango_layout_get_extents(layout, nullptr, &logical);
                sum += PANGO_PIXELS_CEIL(logical.height);
            }
        });
        Record(engine ? "natural height 2000" : "pango height 2000", s);
    }
    benchmark::DoNotOptimize(sum);
    g_object_unref(layout);
    g_object_unref(pc);
    host.Drop();
}
BENCHMARK(BM_TextNaturalHeight)->ArgName("engine")->Arg(0)->Arg(1)->Arg(0)->Arg(1)->Arg(0)->Arg(1);

// One WM_CHAR typed into the middle of a focused 10,000-character rich edit filling a 400 x 300
// window: routing, the engine, and the window's repaint of the damaged area (fake backend), beside
// the engine's own insert and redraw (BM_TextEdit).
void BM_RichEditTyping(benchmark::State& state) {
    platform::ScopedFakeBackend fake;
    ui::SkinRegistry::Startup(u"/tmp/", nullptr, u"", u"");
    ui::SkinRegistry::AddTextColor(u"textdefaultcolor", 0xFF202020);
    ui::SkinRegistry::AddFont(u"benchedit", u"system", 16, false, false, false, false);
    BenchWindow window;
    const platform::WindowHandle h = window.Open(u"KestoBenchRichEdit", 400, 300);
    auto* edit = new ui::RichEdit();
    edit->SetFont(u"benchedit");
    edit->SetText(LinesOfText(10000));
    auto* root = new ui::Box();
    root->Add(edit);
    window.SetRoot(root);
    fake.RunUntilIdle();
    window.SetFocusControl(edit);
    ui::CHARRANGE middle{5000, 5000};
    edit->TxSendMessage(ui::EM_EXSETSEL, 0, reinterpret_cast<platform::LParam>(&middle));
    fake.RunUntilIdle();
    for (auto _ : state) {
        Record("rich edit WM_CHAR + repaint", Seconds([&] {
                   platform::SendMessage(h, platform::WM_CHAR, u'x', 1);
                   fake.RunUntilIdle();
               }));
    }
    if (edit->GetText().size() <= 10000) state.SkipWithError("nothing was typed");
    platform::SetWindowLongPtr(h, platform::GWL_USERDATA, 0);
    platform::DestroyWindow(h);
    ui::SkinRegistry::ResetForTesting();
}
BENCHMARK(BM_RichEditTyping)->Unit(benchmark::kMillisecond);

// A 64 KiB text (words, CJK, a line break every few hundred characters) set into a rich edit made
// as the toast's (multi-line, read-only, 260 px wide) and the window repainted, beside a bare pango
// layout of the same text at that width, laid out and drawn once.
std::u16string LongNote(size_t length) {
    std::u16string text;
    for (int i = 0; text.size() < length; ++i) {
        text += u"A pasted note runs on and on, 中文也一样, words wrap at the width given. ";
        if (i % 6 == 5) text += u"\n";
    }
    text.resize(length);
    return text;
}

void BM_RichEditSetLongText(benchmark::State& state) {
    const bool engine = state.range(0) != 0;
    constexpr int kWidth = 260;
    platform::ScopedFakeBackend fake;
    ui::SkinRegistry::Startup(u"/tmp/", nullptr, u"", u"");
    ui::SkinRegistry::AddTextColor(u"textdefaultcolor", 0xFF202020);
    ui::SkinRegistry::AddFont(u"benchedit", u"system", 16, false, false, false, false);
    const std::u16string text = LongNote(64 * 1024);
    BenchWindow window;
    const platform::WindowHandle h = window.Open(u"KestoBenchLongText", kWidth, 600);
    auto* root = new ui::VBox();
    window.SetRoot(root);
    fake.RunUntilIdle();
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, 600);
    cairo_t* cr = cairo_create(surface);
    PangoContext* pc = pango_font_map_create_context(pango_cairo_font_map_get_default());
    int round = 0;
    size_t held = 0;
    for (auto _ : state) {
        // Every round a different text, so nothing is kept from the round before.
        const std::u16string round_text = text.substr(round & 1) + (round & 1 ? u"." : u"");
        ++round;
        if (engine) {
            // As the toast fills its text box: a fresh edit, the text, its natural height, a paint.
            auto* edit = new ui::RichEdit();
            for (const auto& [name, value] : {std::pair{u"width", u"260"}, {u"height", u"20"}, {u"multiline", u"true"},
                                              {u"readonly", u"true"}, {u"font", u"benchedit"}, {u"align", u"vcenter"}}) {
                edit->SetAttribute(name, value);
            }
            root->Add(edit);
            // Past the default limit of 32,767 characters, so the whole text is set.
            edit->TxSendMessage(ui::EM_EXLIMITTEXT, 0, 1 << 20);
            Record("rich edit set text, 64 KiB", Seconds([&] {
                       edit->SetText(round_text);
                       edit->SetFixedHeight(edit->GetNaturalSize(edit->GetFixedWidth()).cy, true);
                       fake.RunUntilIdle();
                   }));
            held = edit->GetText().size();
            root->RemoveAll();
            fake.RunUntilIdle();
        } else {
            const std::string round_utf8 = platform::WideToMultiByte(platform::kCodePageUtf8, round_text);
            Record("pango layout 64 KiB", Seconds([&] {
                       PangoLayout* layout = BaselineLayout(pc);
                       pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
                       pango_layout_set_width(layout, kWidth * PANGO_SCALE);
                       pango_layout_set_text(layout, round_utf8.data(), static_cast<int>(round_utf8.size()));
                       cairo_move_to(cr, 0, 0);
                       pango_cairo_show_layout(cr, layout);
                       g_object_unref(layout);
                   }));
        }
    }
    if (engine && held < 64 * 1024) state.SkipWithError("the text was not set whole");
    g_object_unref(pc);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    platform::SetWindowLongPtr(h, platform::GWL_USERDATA, 0);
    platform::DestroyWindow(h);
    ui::SkinRegistry::ResetForTesting();
}
BENCHMARK(BM_RichEditSetLongText)->ArgName("engine")->Arg(0)->Arg(1)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond);

// Messages taller than the work area, of the shapes that cost pango most, shown in a toast (its
// installed skin, on the fake backend's 1920 x 1080 screen) and painted, beside a bare pango
// layout of the text the toast holds, laid out at the toast's text width and drawn. Argument 0:
// 64 KiB without a break chance; 1: 64 KiB of short lines; 2: 1 MiB of short lines.
const char* const kToastRows[] = {"toast 64 KiB, no breaks", "toast 64 KiB short lines", "toast 1 MiB short lines"};
const char* const kToastBaselines[] = {"pango shown, no breaks", "pango shown, 64 KiB lines", "pango shown, 1 MiB lines"};

std::u16string ToastText(int kind) {
    if (kind == 0) return std::u16string(64 * 1024, u'a');
    std::u16string text;
    const size_t length = kind == 1 ? 64 * 1024 : 1024 * 1024;
    while (text.size() < length) text += u"a short line\n";
    return text;
}

std::vector<platform::WindowHandle> ToastWindows() {
    std::vector<platform::WindowHandle> out;
    for (platform::WindowHandle h = platform::GetWindow(platform::GetTopWindow(), platform::GW_HWNDFIRST); h;
         h = platform::GetWindow(h, platform::GW_HWNDNEXT))
        if (platform::GetClassName(h) == u"Toast") out.push_back(h);
    return out;
}

void BM_ToastLongMessage(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    platform::ScopedFakeBackend fake;
    ui::SkinRegistry::Startup(vbase::CurrentModuleDirectory() + u"resources/", nullptr, u"themes/default", u"lang");
    const std::u16string text = ToastText(kind);
    // The toast's text as it holds it, and its width, from one toast shown before.
    vux_comp::Toast::ShowMessage(text, {});
    fake.RunUntilIdle();
    std::vector<platform::WindowHandle> shown = ToastWindows();
    if (shown.size() != 1) {
        state.SkipWithError("no toast");
        return;
    }
    auto* first = dynamic_cast<vux_comp::Toast*>(
        reinterpret_cast<ui::Window*>(platform::GetWindowLongPtr(shown[0], platform::GWL_USERDATA)));
    const std::string held = platform::WideToMultiByte(platform::kCodePageUtf8, first->GetContent()->GetText());
    const int32_t width = first->GetContent()->GetFixedWidth();
    platform::Rect box;
    platform::GetWindowRect(shown[0], &box);
    platform::DestroyWindow(shown[0]);
    fake.RunUntilIdle();
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, box.width(), box.height());
    cairo_t* cr = cairo_create(surface);
    PangoContext* pc = pango_font_map_create_context(pango_cairo_font_map_get_default());
    for (auto _ : state) {
        // The two alternate, so a busy machine weighs on both alike.
        Record(kToastRows[kind], Seconds([&] {
                   vux_comp::Toast::ShowMessage(text, {});
                   fake.RunUntilIdle();
               }));
        for (platform::WindowHandle h : ToastWindows()) platform::DestroyWindow(h);
        fake.RunUntilIdle();
        Record(kToastBaselines[kind], Seconds([&] {
                   PangoLayout* layout = BaselineLayout(pc);
                   pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
                   pango_layout_set_width(layout, width * PANGO_SCALE);
                   pango_layout_set_text(layout, held.data(), static_cast<int>(held.size()));
                   cairo_move_to(cr, 0, 0);
                   pango_cairo_show_layout(cr, layout);
                   g_object_unref(layout);
               }));
    }
    state.counters["held_bytes"] = static_cast<double>(held.size());
    g_object_unref(pc);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    ui::SkinRegistry::ResetForTesting();
}
BENCHMARK(BM_ToastLongMessage)->ArgName("text")->Arg(0)->Arg(1)->Arg(2)->Arg(0)->Arg(1)->Arg(2)->Iterations(5)->Unit(benchmark::kMillisecond);
