/*
 * Instantiates both label variants once, so including files need not.
 */
#include "ui/label.h"

namespace ui {

template class LabelTemplate<Control>;
template class LabelTemplate<Box>;

}  // namespace ui
