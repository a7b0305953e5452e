#pragma once
// The move of the user data folder, run on the "asio" loop after "set_app_data_dir" has stored
// the new folder as the setting `user_data_dir`:
//
//   const bool copied = MoveUserData("/home/u/new/kesto", "/home/u/old");
//
// The user in effect is released first, so no database of any user is open while the old tree is
// copied and page calls answer 77889900 meanwhile; switches and sign-outs asked for during the
// move wait for it and then follow, in order. The old tree is copied into the new folder
// (created when missing, existing files overwritten, files before sub-folders) and left in
// place; a new folder inside the old tree is not copied into itself. When the copy fails, what it
// made in the new folder is removed again (what was there before stays) and the setting
// `user_data_dir` goes back to the old folder. Either way the user in effect is then built
// again, also when its id did not change, so its stores open where the setting now points.
// Whether the whole tree was copied.

#include <string>

bool MoveUserData(const std::string& new_dir, const std::string& old_dir);

// The copy alone: whether every file and folder of `from` reached `to` (a `to` inside `from` is
// left out of the copy).
bool CopyFolderTree(const std::string& from, const std::string& to);
