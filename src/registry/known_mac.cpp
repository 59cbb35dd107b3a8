#include "registry/known_mac.h"

#include "health/names.h"
#include "text/ascii.h"

namespace corvalite {

namespace {

std::string_view announcedMAC(const Device& d) {
  constexpr std::string_view macKey = "mac=";
  if (!d.TXT) return {};
  for (const std::string& entry : *d.TXT) {
    // DNS-SD keys compare without regard to ASCII case.
    const std::string_view text = entry;
    if (text.size() > macKey.size() && equalsNoCase(text.substr(0, macKey.size()), macKey))
      return text.substr(macKey.size());
  }
  return {};
}

}  // namespace

std::string_view knownMACText(const Device& d) {
  // Each host announces its own TXT strings, while /json/info at an IP that
  // two hosts claim answers for one of them only: the announced MAC first.
  const std::string_view announced = announcedMAC(d);
  return announced.empty() ? std::string_view(d.MAC) : announced;
}

std::string knownMAC(const Device& d) {
  return normalMAC(knownMACText(d));
}

}  // namespace corvalite
