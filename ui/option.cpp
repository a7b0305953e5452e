/*
 * Instantiates both option templates here, matching the header's extern template declarations.
 */
#include "ui/option.h"

namespace ui {

template class OptionTemplate<Control>;
template class OptionTemplate<Box>;

}  // namespace ui
