#pragma once
// Start-up failures: one line on stderr, then the process ends at once.

#include <string>
#include <string_view>

#include "shell/result.h"
#include "shell/url.h"

namespace telva {

inline constexpr std::string_view report_bad_address = "адрес сервера";
inline constexpr std::string_view report_not_started = "TELVA не запустился";

// Writes "<message>: <description>" and ends the process with status 1.
[[noreturn]] void stop_with_report(std::string_view message, const shell::Error& error);

// The service URL for `host`, or the "адрес сервера" report.
shell::Url service_url_or_stop(const std::string& host);

}  // namespace telva
