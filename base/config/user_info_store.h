#pragma once
// UserInfoStore: the signed-in user's record, one process-wide JSON value kept in "user.json" in
// the application data folder. Without a signed-in user the record is the signed-out record
// (user id -100).
//
// Usage:
//   UserInfoStore::load();                                     // once, at start
//   std::string uuid = UserInfoStore::get()["uuid"].asString();
//   UserInfoStore::set(record_from_login);                     // replaces and saves
//
// Thread-safe: one recursive mutex covers the value and the saves made under it. Debugger
// texts about a bad file go to the trace sink only.

#include <string>

#include <json/json.h>

class UserInfoStore {
public:
    static constexpr const char* kFileName = "user.json";
    static constexpr int kSignedOutUserId = -100;

    static std::string path();

    // Reads "user.json" into the held value; true when a file text was taken. A missing file is
    // first written with the signed-out record; a file that is empty, a folder or unreadable,
    // and a text that does not parse, is kept aside and reported and leaves the held value as
    // it was; either way the signed-out members are then applied when the record has
    // no valid user. A "user_id" that is no 32-bit integer deletes the file and gives false.
    static bool load();
    // A copy of the record; a held value that is not a JSON object is first replaced by the
    // signed-out record (and saved).
    static Json::Value get();
    // Replaces the record and saves it; the result of the save.
    static bool set(const Json::Value& record);
    // The sign-out's change: when the record holds "access_token", blanks it and saves. When
    // the record cannot be written whole (a full disk), the token leaves the disk all the same,
    // in a way that needs no new space: blanked in place in the file, else the file removed; one
    // error record says which. The blanked record stays held either way. False when the save
    // failed.
    static bool blank_access_token();
    // Writes the record; false without writing when it is null, else whether the file opened.
    static bool save();
    // When the record has no "user_id" or one below 0: writes every signed-out member over it
    // (keeping other members) and saves. A record that is neither null nor an object throws
    // Json::LogicError, as does a "user_id" that is no 32-bit integer.
    static void apply_signed_out_defaults();

    // The fifteen members of the signed-out record.
    static Json::Value signed_out_record();

    // Back to the null value of a fresh process (tests).
    static void reset_for_testing();
};
