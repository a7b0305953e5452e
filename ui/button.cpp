/*
 * Compiles the button template's two variants once for the program.
 */
#include "ui/button.h"

namespace ui {

template class ButtonTemplate<Control>;
template class ButtonTemplate<Box>;

}  // namespace ui
