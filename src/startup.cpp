#include "src/startup.h"

#include <unistd.h>

#include <cstdlib>

#include "src/service_address.h"

namespace telva {

void stop_with_report(std::string_view message, const shell::Error& error) {
  std::string line;
  line.append(message).append(": ").append(error.message).append("\n");
  // One write, so the line cannot interleave with anything else.
  (void)!::write(STDERR_FILENO, line.data(), line.size());
  std::_Exit(1);
}

shell::Url service_url_or_stop(const std::string& host) {
  auto url = make_service_url(host);
  if (!url) stop_with_report(report_bad_address, shell::Error{url.error().message});
  return std::move(url).value();
}

}  // namespace telva
