#pragma once
// The notes group's handlers, one per row of the table in notes_group.cpp.

#include <string>
#include <utility>

#include "bridge/frame.h"

namespace bridge::notes {

// Posts one status-shaped operation: `op(error)` runs on the row's loop, its result is the flag.
template <class Op>
void PostStatus(Call& call, Op op) {
    call.Post([op = std::move(op)] {
        ModelError error;
        const bool ok = op(error);
        return StatusAnswer(ok, error);
    });
}

// Data folder, user and window functions.
void ShowMessageBox(Call& call);
void SetAppDataDir(Call& call);
void GetAppResourceDir(Call& call);
void SetUserId(Call& call);
void SetHost(Call& call);
void ShowLine(Call& call);

// Note-tree queries.
void GetRootVersion(Call& call);
void SetRootVersion(Call& call);
void GetRootEntry(Call& call);
void GetAllFileObjects(Call& call);
void GetAllDirObjects(Call& call);
void ListSubFilesAndDirs(Call& call);
void FilePathExistWithId(Call& call);
void DidNoteNameExist(Call& call);
void DidBookNameExist(Call& call);
void GetFileObjectWithId(Call& call);
void GetDirObjectWithId(Call& call);

// Note-tree changes.
void CreateFileWithParentId(Call& call);
void CreateFileWithObj(Call& call);
void CreateDirectoryWithParentId(Call& call);
void CreateDirectoryWithObj(Call& call);
void DeleteBookRecursively(Call& call);
void DeleteFile(Call& call);
void DeleteDirectory(Call& call);
void UpdateFile(Call& call);
void UpdateDirectory(Call& call);
void UpsertFileSynchronous(Call& call);
void UpsertFile(Call& call);
void UpsertDirectory(Call& call);

// Attributes, content, moves, renames, dustbin.
void SetAttribute(Call& call);
void SetContent(Call& call);
void Move(Call& call);
void MoveEx(Call& call);
void Rename(Call& call);
void Trash(Call& call);
void Restore(Call& call);
void RestoreTo(Call& call);

// Attachments and the locally changed note tree.
void FindByResourceId(Call& call);
void FindAllResources(Call& call);
void FindAllModifiedResources(Call& call);
void SaveResource(Call& call);
void GetUpdateResourceMeta(Call& call);
void UpdateResourceMeta(Call& call);
void CreateResourceFromFile(Call& call);
void DeleteResource(Call& call);
void DetectMimeTypeAndSave(Call& call);
void GetLocalModifiedMeta(Call& call);
void ResetAllResourcesStatus(Call& call);
void FindAllWithMd5AndSize(Call& call);
// The file name a thumbnail's address ends in, or "" when there is none that may name a file of
// the thumbnail folder (no "/", empty, "." or "..", a "\\" or NUL, more than 255 bytes).
std::string ThumbFileName(const std::string& url);

// The local task list.
void LocalTaskListInsert(Call& call);
void LocalTaskListRemove(Call& call);
void LocalTaskListRead(Call& call);

}  // namespace bridge::notes
