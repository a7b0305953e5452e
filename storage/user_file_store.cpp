/*
 * Builds one user's folder paths by nested joins: root, user id, note data folder, then `sub`.
 */
#include "storage/user_file_store.h"

#include "storage/model_helpers.h"

UserFileStore::UserFileStore(const std::string& root_dir, const std::string& uid)
    : root_dir_(root_dir), uid_(uid) {}

std::string UserFileStore::note_data_dir(const std::string& sub) const {
    return join_path(join_path(join_path(root_dir_, uid_), NOTE_DATA_FOLDER), sub);
}
