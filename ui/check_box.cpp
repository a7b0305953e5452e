/*
 * Compiles the check box template's two variants once for the program.
 */
#include "ui/check_box.h"

namespace ui {

template class CheckBoxTemplate<Control>;
template class CheckBoxTemplate<Box>;

}  // namespace ui
