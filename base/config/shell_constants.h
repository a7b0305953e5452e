#pragma once
// Constants that several parts of the application share: window names and the text-recognition
// service's account. Header only, so the windows, the toolkit and the recognition client include
// it without linking the application.
//
// Shared constants that live with their owners, one definition each:
//   INVALID_STRING                                   storage/record_common.h
//   NOTE_DATA_FOLDER, RESOURCE_FOLDER, THUMB_FOLDER  storage/user_file_store.h
//   BASE64_ALPHABET                                  base/base64.h
//
// Wide texts are UTF-16.

#include <map>
#include <string>

// Display name: the window text of the main window, the desktop widget, the login window and
// the reminder pop-up, and the class name of the last three.
inline constexpr char16_t APP_DISPLAY_NAME[] = u"Tovani便签";
// Class name and window text of the first-run guide window.
inline constexpr char16_t GUIDE_WINDOW_NAME[] = u"GuidUI";
// Class name and window text of the QQ/WeChat login window.
inline constexpr char16_t THIRD_PARTY_LOGIN_WINDOW_NAME[] = u"ThirdPartyLoginQQWechatWnd";

// The text-recognition service. Its origin (scheme, host, optional port; no trailing "/") is
// the setting "ocr_origin", so tests can point the client at a local server; see ocr_origin()
// in base/config/service_origins.h.
inline constexpr const char* OCR_ORIGIN_SETTING = "ocr_origin";
inline constexpr const char* OCR_DEFAULT_ORIGIN = "https://ocr.kesto.app";
inline constexpr const char* OCR_TOKEN_PATH = "/oauth/2.0/token";
// The token address under the default origin.
inline constexpr const char* OCR_TOKEN_URL = "https://ocr.kesto.app/oauth/2.0/token";
// The application's identifier at the service (8 decimal digits).
inline constexpr const char* OCR_APP_ID = "41736852";
// Client identifier and secret of the token request.
inline constexpr const char* OCR_API_KEY = "Tq3WvX8rLp2Zs9HbNc4YdGfA";
inline constexpr const char* OCR_SECRET_KEY = "hG7qWm2XcJ9vRt4NbK8sYe3LdF6pQa5Z";

// Default options of the recognition requests: none.
inline const std::map<std::string, std::string> OCR_DEFAULT_OPTIONS{};
