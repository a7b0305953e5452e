/*
 * Binds the names a page calls to the handlers that serve them. Each row holds a name, a loop, a
 * trace setting and the handler. RegisterOsFunctions hands the whole table to RegisterRows, and
 * OsFunctionRows shows the same table to other code, so the two cannot drift apart. A handler can
 * reach its own row through the call: DroppedFiles posts to the loop its row names, so a change of
 * loop here moves its work. Two names may share a handler, as GetAppVersion serves both
 * xutils_get_app_version and xutils_get_file_version_of_exe.
 */
#include "bridge/os_group.h"

#include "bridge/os_handlers.h"

namespace bridge {
namespace {

using namespace os;

// The registration table; a row joins when its function is built.
const Row kRows[] = {
    {"os_delete_temp_file", Loop::kUI, TraceAt::kFirst, DeleteTempFile},
    {"os_deskwidget_set", Loop::kUI, TraceAt::kFirst, DeskWidgetSet},
    {"os_dray_event", Loop::kSoftRecommendTaskThread, TraceAt::kFirst, DroppedFiles},
    {"os_read_clipboard", Loop::kSoftRecommendTaskThread, TraceAt::kFirst, ReadClipboard},
    {"os_soft_recommend_info", Loop::kSoftRecommendTaskThread, TraceAt::kFirst, SoftRecommendInfo},
    {"os_soft_recommend_run", Loop::kSoftRecommendTaskThread, TraceAt::kFirst, SoftRecommendRun},
    {"os_js_register_savethumbnail", Loop::kUI, TraceAt::kFirst, SaveThumbnail},
    {"load_finsh", Loop::kUI, TraceAt::kNone, LoadFinished},
    {"os_js_register_mask", Loop::kUI, TraceAt::kFirst, RegisterMask},
    {"os_js_register_ready", Loop::kUI, TraceAt::kFirst, RegisterReady},
    {"os_file_remove", Loop::kOsTaskThread, TraceAt::kFirst, FileRemove},
    {"os_file_stat", Loop::kOsTaskThread, TraceAt::kFirst, FileStat},
    {"os_md5_of_file", Loop::kOsTaskThread, TraceAt::kFirst, Md5OfFile},
    {"utils_sha1_of_text", Loop::kUI, TraceAt::kFirst, Sha1OfText},
    {"utils_make_sign_text", Loop::kUI, TraceAt::kFirst, MakeSignText},
    {"utils_kesto_aes_encrypt_text", Loop::kUI, TraceAt::kFirst, EncryptText},
    {"utils_kesto_aes_decrypt_text", Loop::kUI, TraceAt::kFirst, DecryptText},
    {"xutils_get_device_code", Loop::kUI, TraceAt::kFirst, GetDeviceCode},
    {"xutils_get_app_version", Loop::kUI, TraceAt::kFirst, GetAppVersion},
    {"xutils_get_appid", Loop::kUI, TraceAt::kFirst, GetAppId},
    {"xutils_get_channel", Loop::kUI, TraceAt::kFirst, GetChannel},
    {"xutils_get_access_token", Loop::kUI, TraceAt::kFirst, GetAccessToken},
    {"net_ext_do_upload_resource", Loop::kUI, TraceAt::kFirst, UploadResource},
    {"net_ext_query_update", Loop::kUI, TraceAt::kFirst, QueryUpdate},
    {"net_cancel_download_update", Loop::kUI, TraceAt::kFirst, CancelUpdateDownload},
    {"net_ext_download_update", Loop::kUI, TraceAt::kFirst, DownloadUpdate},
    {"xutils_execute_run_update", Loop::kUI, TraceAt::kFirst, ExecuteUpdate},
    {"net_ext_do_download_resource", Loop::kUI, TraceAt::kFirst, DownloadResource},
    {"os_file_exist", Loop::kOsTaskThread, TraceAt::kFirst, FileExist},
    {"os_file_copy", Loop::kOsTaskThread, TraceAt::kFirst, FileCopy},
    {"utils_get_opts", Loop::kUI, TraceAt::kFirst, GetOpts},
    {"utils_set_opts", Loop::kOsTaskThread, TraceAt::kFirst, SetOpts},
    {"xutils_notice_todo", Loop::kUI, TraceAt::kFirst, NoticeTodo},
    {"xutils_show_desktop_widget", Loop::kUI, TraceAt::kFirst, ShowDesktopWidget},
    {"utils_get_user_info", Loop::kUI, TraceAt::kFirst, GetUserInfo},
    {"utils_set_user_info", Loop::kOsTaskThread, TraceAt::kFirst, SetUserInfo},
    {"utils_quit_current_user", Loop::kUI, TraceAt::kFirst, QuitCurrentUser},
    {"xutils_get_file_version_of_exe", Loop::kUI, TraceAt::kFirst, GetAppVersion},
    {"xutils_exit_application", Loop::kUI, TraceAt::kFirst, ExitApplication},
    {"utils_thirdparty_qq_wechat_binding", Loop::kUI, TraceAt::kFirst, ThirdPartyBinding},
    {"xutils_ocr_service", Loop::kXnet, TraceAt::kFirst, OcrService},
    {"xutils_add_statistics", Loop::kOsTaskThread, TraceAt::kFirst, AddStatistics},
    {"xutils_do_post_statistics", Loop::kOsTaskThread, TraceAt::kFirst, DoPostStatistics},
};

}  // namespace

// The table is passed whole, so a new function needs only a row above and a handler declared in
// os_handlers.h; this body stays as it is.
void RegisterOsFunctions(Registrar& registrar, Host& host) {
    // GetUserInfo writes its own trace line under a site that starts with this same text, so a
    // change here has to be made there too if the two are to agree.
    RegisterRows(registrar, host, "CMainForm::RegisterOsFunctions", kRows);
}

// The span views the static table without copying it. It stays valid for as long as the program
// runs, and the rows are const, so a caller can read them but not alter them.
std::span<const Row> OsFunctionRows() { return kRows; }

}  // namespace bridge
