#pragma once
// UserFileStore: the folders of one user's files below the user data folder.
//
//   <root>/<uid>/note-data/<sub>       note_data_dir(sub)
//   <root>/<uid>/note-data/resource    attachment files
//   <root>/<uid>/note-data/thumb       thumbnails
//
// Usage:
//   UserFileStore files(data_dir, uid);
//   std::string target = join_path(files.resource_dir(), md5 + size);
//
// Pure path texts: nothing here touches the disk. Parts are joined with join_path, so exactly
// one separator stands between them.

#include <string>

// Folder names below a user's folder.
inline constexpr const char* NOTE_DATA_FOLDER = "note-data";
inline constexpr const char* RESOURCE_FOLDER = "resource";
inline constexpr const char* THUMB_FOLDER = "thumb";

class UserFileStore {
public:
    UserFileStore(const std::string& root_dir, const std::string& uid);

    std::string user_id() const { return uid_; }
    const std::string& root_dir() const { return root_dir_; }

    // An empty `sub` gives the "note-data" folder itself.
    std::string note_data_dir(const std::string& sub) const;
    std::string resource_dir() const { return note_data_dir(RESOURCE_FOLDER); }
    std::string thumb_dir() const { return note_data_dir(THUMB_FOLDER); }

private:
    std::string root_dir_;
    std::string uid_;
};
