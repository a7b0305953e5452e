#pragma once
// The folder under which the toolkit reads relative skin and picture paths. It ends with a
// separator once the toolkit has started; until then it is "".
//
// Thread: the UI thread only.

#include <string>

namespace ui {

const std::u16string& GetResourceRoot();
void SetResourceRoot(std::u16string root);

}  // namespace ui
