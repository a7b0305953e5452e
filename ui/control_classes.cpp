/*
 * Creates a control from its skin element name by searching a fixed table from the top; the match
 * is exact, upper and lower case included. The result is a raw pointer from new, so the caller has
 * to take ownership of it.
 */
#include "ui/control_classes.h"

#include "ui/circle_progress.h"
#include "ui/option.h"
#include "ui/slider.h"
#include "ui/tab_box.h"

namespace ui {

namespace {

// Gives every class a creator with the same signature, so that plain function pointers can fill
// the constant table.
template <typename C>
Control* Make() {
    return new C();
}

struct ClassEntry {
    const char16_t* name;
    Control* (*create)();
};

constexpr ClassEntry kClasses[] = {
    {u"Label", &Make<Label>},       {u"LabelBox", &Make<LabelBox>},
    {u"Button", &Make<Button>},     {u"ButtonBox", &Make<ButtonBox>},
    {u"CheckBox", &Make<CheckBox>}, {u"CheckBoxBox", &Make<CheckBoxBox>},
    {u"Option", &Make<Option>},     {u"OptionBox", &Make<OptionBox>},
    {u"TabBox", &Make<TabBox>},     {u"Progress", &Make<Progress>},
    {u"Slider", &Make<Slider>},     {u"CircleProgress", &Make<CircleProgress>},
};

}  // namespace

Control* CreateBuiltinControl(const std::u16string& class_name) {
    for (const ClassEntry& entry : kClasses) {
        if (class_name == entry.name) return entry.create();
    }
    return nullptr;
}

}  // namespace ui
