#include "web/devices_document.h"

#include <algorithm>
#include <numeric>

#include "text/json_string.h"
#include "text/lower.h"

namespace corvalite {
namespace {

// Room for one device's keys and typical values, to size the output once.
constexpr std::size_t bytesPerDevice = 320;

void appendKey(std::string& out, std::string_view key) {
  out += '"';
  out += key;
  out += "\":";
}

void appendText(std::string& out, std::string_view key, std::string_view value) {
  appendKey(out, key);
  appendJSONString(out, value);
  out += ',';
}

void appendInt(std::string& out, std::string_view key, std::int64_t value) {
  appendKey(out, key);
  out += std::to_string(value);
  out += ',';
}

void appendTextList(std::string& out, const std::optional<TextList>& list) {
  if (!list || list->empty()) {
    out += "null";
    return;
  }
  out += '[';
  for (size_t i = 0; i < list->size(); ++i) {
    if (i) out += ',';
    appendJSONString(out, (*list)[i]);
  }
  out += ']';
}

void appendDevice(std::string& out, const Device& d) {
  out += '{';
  appendText(out, "id", d.ID);
  appendText(out, "instance", d.Instance);
  appendText(out, "name", d.Name);
  appendText(out, "service", d.Service);
  appendText(out, "host", d.Host);
  appendText(out, "ip", d.IP);
  appendInt(out, "port", d.Port);
  appendKey(out, "txt");
  appendTextList(out, d.TXT);
  out += ',';
  appendText(out, "version", d.Version);
  appendText(out, "mac", d.MAC);
  appendInt(out, "leds", d.LEDs);
  appendText(out, "product", d.Product);
  appendKey(out, "online");
  out += d.Online ? "true," : "false,";
  appendKey(out, "lastSeen");
  out += std::to_string(d.LastSeen);
  out += '}';
}

}  // namespace

void sortForDisplay(std::vector<Device>& devices) {
  // Lower-case each name once, not at every comparison.
  std::vector<std::string> keys;
  keys.reserve(devices.size());
  for (const auto& d : devices) keys.push_back(lowerUTF8(d.Name));
  std::vector<std::size_t> order(devices.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const Device& x = devices[a];
    const Device& y = devices[b];
    if (x.Online != y.Online) return x.Online;
    if (x.Service != y.Service) return x.Service == "corvalite";
    return keys[a] < keys[b];
  });
  std::vector<Device> sorted;
  sorted.reserve(devices.size());
  for (auto i : order) sorted.push_back(std::move(devices[i]));
  devices = std::move(sorted);
}

std::string devicesDocument(const std::vector<Device>& devices,
                            const std::optional<TextList>& interfaces, std::int64_t lastScan,
                            bool scanning) {
  std::string out;
  out.reserve(64 + devices.size() * bytesPerDevice);
  out += "{\"devices\":[";
  for (size_t i = 0; i < devices.size(); ++i) {
    if (i) out += ',';
    appendDevice(out, devices[i]);
  }
  out += "],\"interfaces\":";
  appendTextList(out, interfaces);
  out += ",\"lastScan\":";
  out += std::to_string(lastScan);
  out += ",\"scanning\":";
  out += scanning ? "true" : "false";
  out += "}\n";
  return out;
}

}  // namespace corvalite
