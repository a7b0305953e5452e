#include "storage/page_codec.h"

namespace kesto::storage {

void install_page_codec() {}

}  // namespace kesto::storage
