#pragma once
// The move of the user data folder, run on the "asio" loop after "set_app_data_dir" has booked
// it (MExports::book_data_move):
//
//   const DataMoveEnd end = RunDataMove("/home/u/new/kesto", "/home/u/old");
//   // end.newdir, end.olddir: what "jsf_on_move_app_user_data_end" names
//
// It runs in the turn booked for it: every call the page sent before it has run (switches and
// sign-outs among them), and every call sent after it waits until the move has ended. The user in effect is released first, so no
// database of any user is open while the tree of the folder in effect (`old_dir`, unless a move
// before this one changed it) is copied into the new folder (created when missing, existing
// files overwritten, files before sub-folders) and left in place; a new folder inside the old
// tree is not copied into itself; a pipe, socket or device in it is left out. The copy never
// writes through a link: a symbolic link (the new
// folder itself included) or a hard-linked file where it must write fails the move. Once every file is written, the file system holding the copy
// is flushed to disk (every copied file and folder with it), and only then, the copy whole and
// durable, is the new folder stored as the setting `user_data_dir`: until then a start, also
// after a kill or a power cut, reads the old one.
//
// Before the copy begins, the move is noted in DataMoveRecord with a token, and the copy marks
// the new folder with the same token in a journal of every path it makes there (copy_journal.h);
// note and journal go when the new folder is in effect. When the copy or that save fails, what
// the copy made in the new folder is removed again (what was there before, and what was put
// there since, stays) and the old folder stays in effect. What a copy cut short by a kill left is
// removed the same way by the next start (TakeBackUnfinishedDataMoves) or by the next move into
// that folder. A take-back that cannot remove everything says so in one line of the process log
// (a count and the first few paths) and its note stays for the next try; a note whose folder
// lacks its journal (an edited or restored note, one from a build before the journal), or that
// names the root or a home folder, removes nothing and goes with one line naming the folder.
// Either way the user in effect is then built again, also when its id did not change, so its
// stores open where the setting points.

#include <functional>
#include <string>

struct DataMoveEnd {
    bool moved = false;
    // The folder in effect, and the folder the copy came from; both the folder in effect when
    // the data stayed where it was.
    std::string newdir;
    std::string olddir;
};

DataMoveEnd RunDataMove(const std::string& new_dir, const std::string& old_dir);
// Whether the data moved.
bool MoveUserData(const std::string& new_dir, const std::string& old_dir);

// At start, before any user's stores open: what copies that did not end made in their target
// folders is removed, unless that folder is the one in effect (its copy was whole). Whether
// nothing is left to remove.
bool TakeBackUnfinishedDataMoves();

// The copy alone: whether every file and folder of `from` reached `to` and the disk (a `to`
// inside `from` is left out of the copy).
bool CopyFolderTree(const std::string& from, const std::string& to);

// What the copy reports to a test's observer, in the order it happens.
enum class DataMoveStep {
    kJournalMade,  // the journal's file made in the target, its token not yet in it (its path)
    kFileCopied,   // a file written into the target (its path)
    kFlushed,      // the file system holding the target flushed to disk (a folder on it)
};
void SetDataMoveObserverForTesting(std::function<void(DataMoveStep step, const std::string& path)> observer);
