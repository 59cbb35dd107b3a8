// A controller is shown once: the devices, health and network documents
// list the same devices, as the table's writers leave them. Devices found
// by address sit at IPs that devices named by multicast DNS take and leave
// as their hosts' A records change, and sweeps find controllers at both.
#include "registry/listed.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <random>
#include <set>
#include <string>
#include <unordered_set>

#include "discovery/network_check.h"
#include "registry/writes.h"
#include "registry_records.h"
#include "web/devices_document.h"
#include "web/health_document.h"

namespace corvalite {
namespace {

using namespace corvalite::testing;

std::string ipOf(int n) {
  return "10.0.0." + std::to_string(n);
}

// The ids of the devices document, and of its online devices found by address.
struct Listed {
  std::set<std::string> ids;
  std::set<std::string> onlineByAddress;
};

Listed devicesDocumentIDs(state& st, DevicesDocumentCache& cache) {
  Listed out;
  const nlohmann::json doc = nlohmann::json::parse(cache.current(st)->body);
  for (const auto& d : doc.at("devices")) {
    const std::string id = d.at("id");
    out.ids.insert(id);
    if (d.at("host") == "" && d.at("online") == true) out.onlineByAddress.insert(d.at("ip"));
  }
  return out;
}

std::set<std::string> healthDocumentIDs(state& st, HealthDocumentCache& cache) {
  std::set<std::string> out;
  const nlohmann::json doc = nlohmann::json::parse(cache.current(st)->body);
  for (const auto& d : doc.at("devices")) out.insert(d.at("id").get<std::string>());
  return out;
}

// The IPs of the online devices found by address that the network check
// counts as found by address only.
std::set<std::string> networkFoundOnlyByAddress(state& st) {
  std::set<std::string> out;
  for (const AddressFind& f : readNetworkFacts(st).foundByAddress)
    if (!f.namedToo) out.insert(dottedIPv4(f.ip));
  return out;
}

TEST(ShownOnce, TheThreeDocumentsListTheSameDevices) {
  std::mt19937 random(99);
  const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  state st;
  DevicesDocumentCache devices;
  HealthDocumentCache health;
  std::size_t hidden = 0, shownAgain = 0, sweptNamed = 0;
  std::set<std::string> wasHidden;
  for (int step = 0; step < 400; ++step) {
    const int kind = pick(4);
    if (kind < 2) {
      // A responder names an instance on one of three hosts, and a host's
      // address moves among four IPs.
      const std::string id = "lamp" + std::to_string(pick(6)) + "._corvalite._tcp.local";
      const std::string host = "h" + std::to_string(pick(3)) + ".local";
      st.handle({ptr(corvaliteType, id), srv(id, host, 80),
                 a(host, 10, 0, 0, static_cast<std::uint8_t>(pick(4)))});
    } else if (kind == 2) {
      // A sweep finds a controller: at a named device's IP it is that device.
      const std::string ip = ipOf(pick(5));
      Device fresh;
      fresh.ID = addressDeviceID(ip);
      fresh.Name = fresh.Instance = "Found " + ip;
      fresh.Service = "corvalite";
      fresh.IP = ip;
      fresh.byAddress = true;
      std::size_t named = 0;
      {
        std::lock_guard lock(st.mu);
        if (const auto it = st.namedAt.find(ip); it != st.namedAt.end()) named = it->second.size();
      }
      const std::size_t before = st.devices.size();
      Details details;
      details.Version = std::to_string(step);
      recordSweepFind(st, ip, std::move(fresh), details, Clock::now());
      if (named > 0) {
        ++sweptNamed;
        EXPECT_EQ(st.devices.size(), before) << "a find at a named IP added a device";
      }
    } else {
      std::unordered_set<std::string> missing{ipOf(pick(5))};
      markSweptMissing(st, missing);
    }

    const Listed listed = devicesDocumentIDs(st, devices);
    ASSERT_EQ(healthDocumentIDs(st, health), listed.ids) << "step " << step;
    ASSERT_EQ(networkFoundOnlyByAddress(st), listed.onlineByAddress) << "step " << step;
    for (int n = 0; n < 5; ++n) {
      const std::string id = addressDeviceID(ipOf(n));
      if (!st.devices.contains(id)) continue;
      const bool isHidden = !listed.ids.contains(id);
      // The rule itself, from the table: a device named by multicast DNS
      // holds the IP.
      bool twin = false;
      for (const auto& [key, d] : st.devices) twin = twin || (!d.byAddress && d.IP == ipOf(n));
      ASSERT_EQ(isHidden, twin) << id << " at step " << step;
      hidden += isHidden;
      shownAgain += wasHidden.contains(id) && !isHidden;
      if (isHidden)
        wasHidden.insert(id);
      else
        wasHidden.erase(id);
    }
  }
  EXPECT_GT(hidden, 0u) << "no device found by address had a twin";
  EXPECT_GT(shownAgain, 0u) << "no twin went away";
  EXPECT_GT(sweptNamed, 0u) << "no sweep found a named device";
}

}  // namespace
}  // namespace corvalite
