#pragma once

#include <optional>
#include <string>

namespace vesk {

inline constexpr const char* VERSION = "2.252.0";

inline constexpr const char* BUNDLE_ID = "ai.zyv.vesk-mac";
inline constexpr const char* APP_LABEL = "ai.zyv.vesk-mac";
inline constexpr const char* WORKER_LABEL = "com.chorvo.worker";
inline constexpr const char* DEFAULT_SERVER = "https://vesk.example";
inline constexpr const char* CALLBACK_SCHEME = "vesk-server";
inline constexpr const char* KEYCHAIN_SERVICE = "ai.zyv.vesk-mac.worker";
inline constexpr const char* DEVICE_SERVICE = "ai.zyv.vesk-mac.device";
inline constexpr const char* SIGNIN_SCHEME = "vesk";

// The hook through which a named setting could be overridden for tests. It yields
// nothing for every name, so every caller takes its built-in value.
std::optional<std::string> testing(const std::string& name);

}  // namespace vesk
