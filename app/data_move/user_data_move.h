#pragma once
// The move of the user data folder, run on the "asio" loop after "set_app_data_dir" has booked
// it (MExports::book_data_move):
//
//   const bool copied = MoveUserData("/home/u/new/kesto", "/home/u/old");
//
// It runs in the turn booked for it: switches and sign-outs the page asked for before it have
// taken effect, those asked for after it wait. The user in effect is released first, so no
// database of any user is open while the tree of the folder in effect (`old_dir`, unless a move
// before this one changed it) is copied into the new folder (created when missing, existing
// files overwritten, files before sub-folders) and left in place; a new folder inside the old
// tree is not copied into itself. Only once the copy is whole is the new folder stored as the
// setting `user_data_dir`: until then a start, also after a kill, reads the old one. When the
// copy or that save fails, what the copy made in the new folder is removed again (what was
// there before stays) and the old folder stays in effect. Either way the user in effect is then
// built again, also when its id did not change, so its stores open where the setting points.
// Whether the data moved.

#include <string>

bool MoveUserData(const std::string& new_dir, const std::string& old_dir);

// The copy alone: whether every file and folder of `from` reached `to` (a `to` inside `from` is
// left out of the copy).
bool CopyFolderTree(const std::string& from, const std::string& to);
