// Test driver for the info pass: builds a discovery state from a JSON
// description on stdin, runs fetchInfo a given number of times and prints
// the devices, the wall time of each pass and the memory peak as JSON.
//
// Input:  {"passes": 1, "devices": [{"id": "a", "ip": "127.0.1.1",
//          "port": 80, "online": true, "name": "a", "version": "old",
//          "infoAge": null | seconds since the last fetch}]}
// Output: {"passMs": [...], "passCpuMs": [user + system CPU of each pass],
//          "rssBeforeKb": n, "peakRssKb": n,
//          "devices": [{"id", "name", "version", "mac", "leds", "product",
//          "fetched": infoAt changed, "storedMs": infoAt after pass start}],
//          "asked": n, "answered": n, "failed": {id: reason}} of the last pass

#include <sys/resource.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "info/fetch.h"

namespace {

using clock = std::chrono::steady_clock;
using json = nlohmann::json;

long statusKb(const std::string& field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}

// Resets VmHWM to the current RSS, so that the peak covers the passes only.
void resetPeak() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

// User and system CPU time of the process so far, in milliseconds.
double cpuMs() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto ms = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_usec) / 1000.0;
  };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

double msSince(clock::time_point start, clock::time_point t) {
  return std::chrono::duration<double, std::milli>(t - start).count();
}

}  // namespace

int main() {
  const json in = json::parse(std::cin);
  corvalite::state st;
  const clock::time_point setup = clock::now();
  for (const json& d : in.at("devices")) {
    corvalite::Device& dev = st.devices[d.at("id").get<std::string>()];
    dev.ID = d.at("id").get<std::string>();
    dev.Name = d.value("name", dev.ID);
    dev.Version = d.value("version", "");
    dev.IP = d.value("ip", "");
    dev.Port = d.value("port", std::uint16_t{0});
    dev.Online = d.value("online", true);
    if (d.contains("infoAge") && !d["infoAge"].is_null()) {
      dev.infoAt = setup - std::chrono::duration_cast<clock::duration>(
                               std::chrono::duration<double>(d["infoAge"].get<double>()));
    }
  }
  std::unordered_map<std::string, clock::time_point> before;
  for (const auto& [id, d] : st.devices) before[id] = d.infoAt;

  json out;
  out["rssBeforeKb"] = statusKb("VmRSS");
  resetPeak();
  out["passMs"] = json::array();
  out["passCpuMs"] = json::array();
  const clock::time_point first = clock::now();
  for (int i = 0; i < in.value("passes", 1); ++i) {
    const clock::time_point start = clock::now();
    const double cpuStart = cpuMs();
    corvalite::fetchInfo(st);
    out["passMs"].push_back(msSince(start, clock::now()));
    out["passCpuMs"].push_back(cpuMs() - cpuStart);
  }
  out["peakRssKb"] = statusKb("VmHWM");

  out["devices"] = json::array();
  std::lock_guard lock(st.mu);
  for (const auto& [id, d] : st.devices) {
    const bool fetched = d.infoAt != before[id];
    out["devices"].push_back({{"id", id},
                              {"name", d.Name},
                              {"version", d.Version},
                              {"mac", d.MAC},
                              {"leds", d.LEDs},
                              {"product", d.Product},
                              {"fetched", fetched},
                              {"storedMs", fetched ? json(msSince(first, d.infoAt)) : json()}});
  }
  out["asked"] = st.lastInfoPass.asked;
  out["answered"] = st.lastInfoPass.answered;
  out["failed"] = json::object();
  for (const corvalite::InfoFailure& f : st.lastInfoPass.failed) out["failed"][f.id] = f.reason;
  std::cout << out.dump() << "\n";
}
