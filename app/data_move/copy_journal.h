#pragma once
// What a data move's copy wrote into its target, kept in the target itself, so that a take-back
// removes that and nothing else:
//
//   const std::string token = NewCopyToken();          // also in the move's note (DataMoveRecord)
//   CopyJournal journal;
//   journal.Open("/new/kesto", token, false);           // the mark, before anything is copied
//   journal.Note("12345/notes.db");                     // before the copy makes the path
//   ...
//   const TakeBackResult r = TakeBackCopy("/new/kesto", token);  // a copy that did not end
//
// The journal is the file kCopyJournalName in the target: a first line with the token, then each
// path the copy created (relative, "/"-separated, each ended by a NUL), noted before it is made.
// The journal is written with its token under a name holding the token, and only then put in
// place. A path the target held before is overwritten by the copy but never noted. A take-back
// acts only on a target that holds the journal under the move's token (or, from a kill before the
// journal was in place, the file of that name alone), and never on the root folder, a home folder
// or a folder above one.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

inline constexpr char kCopyJournalName[] = ".kesto_data_move";

// A fresh random token for a copy.
std::string NewCopyToken();

class CopyJournal {
public:
    CopyJournal() = default;
    ~CopyJournal();
    CopyJournal(const CopyJournal&) = delete;
    CopyJournal& operator=(const CopyJournal&) = delete;

    // Marks `target` (an existing folder) as the copy's under `token`, on disk before it returns;
    // `go_on`: a journal there under the same token (a take-back that left paths) is continued.
    // `made` (tests) is told the path of the journal's file once it is in the target, before
    // the token is in it.
    bool Open(const std::string& target, const std::string& token, bool go_on,
              const std::function<void(const std::string& path)>& made = nullptr);
    // Notes `relative` before the copy makes it; false when the journal cannot be written.
    bool Note(const std::string& relative);
    void Close();

private:
    int fd_ = -1;
};

// Whether `folder` is the root folder, a home folder or a folder holding one.
bool ProtectedFolder(const std::string& folder);

struct TakeBackResult {
    enum Outcome {
        kDone,        // every path the copy made is gone, and the journal with them
        kNotOurs,     // no journal under the token there (or no token): nothing touched
        kProtected,   // the root folder or a home folder: nothing touched
        kIncomplete,  // some paths stayed (the journal stays too, for the next try)
    } outcome = kDone;
    size_t stayed = 0;
    std::vector<std::string> first_stayed;  // the first few of them
    std::string error;                      // why the first one stayed
};

// Removes from `target` what the copy under `token` made there, latest first. A folder holding
// what the copy did not make, and a file written after the copy's last note (rewritten since),
// stay and count as no failure.
TakeBackResult TakeBackCopy(const std::string& target, const std::string& token);

// The journal alone, once its copy is in effect; whether it is gone (or was not there).
bool RemoveCopyJournal(const std::string& target, const std::string& token);
