#pragma once
// The system group's handlers, one per row of the table in os_group.cpp.

#include <string>

#include "bridge/frame.h"

namespace bridge::os {

// Local files by path (os_files.cpp).
void DeleteTempFile(Call& call);
void SaveThumbnail(Call& call);
void FileRemove(Call& call);
void FileStat(Call& call);
void Md5OfFile(Call& call);
void FileExist(Call& call);
void FileCopy(Call& call);

// Page state, drops, the clipboard and recommended software (os_state.cpp).
void DeskWidgetSet(Call& call);
void DroppedFiles(Call& call);
void ReadClipboard(Call& call);
void SoftRecommendInfo(Call& call);
void SoftRecommendRun(Call& call);
void LoadFinished(Call& call);
void RegisterMask(Call& call);
void RegisterReady(Call& call);

// Settings, reminders, the desktop widget, the user record and the application (os_settings.cpp).
void GetOpts(Call& call);
void SetOpts(Call& call);
void NoticeTodo(Call& call);
void ShowDesktopWidget(Call& call);
void GetUserInfo(Call& call);
void SetUserInfo(Call& call);
void QuitCurrentUser(Call& call);
void ExitApplication(Call& call);
void ThirdPartyBinding(Call& call);

// Digests, the request sign, text encryption and identity (os_utils.cpp).
void Sha1OfText(Call& call);
void MakeSignText(Call& call);
void EncryptText(Call& call);
void DecryptText(Call& call);
void GetDeviceCode(Call& call);
void GetAppVersion(Call& call);
void GetAppId(Call& call);
void GetChannel(Call& call);
void GetAccessToken(Call& call);
void AddStatistics(Call& call);
void DoPostStatistics(Call& call);

// A page's UTF-8 path in the ANSI code page. A path holding a zero byte is kept whole (it names
// no file) instead of being cut at the zero into another path.
std::string PagePathToAnsi(const std::string& utf8);

// Attachment transfers and the self-update (os_transfers.cpp): each answers when its transfer
// has ended.
void UploadResource(Call& call);
void QueryUpdate(Call& call);
void CancelUpdateDownload(Call& call);
void DownloadUpdate(Call& call);
void ExecuteUpdate(Call& call);
void DownloadResource(Call& call);

// Text recognition on "xnet" (os_ocr.cpp).
void OcrService(Call& call);

}  // namespace bridge::os
