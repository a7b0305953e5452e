#pragma once
// The notes group's handlers, one per row of the table in notes_group.cpp.

#include "bridge/frame.h"

namespace bridge::notes {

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

}  // namespace bridge::notes
