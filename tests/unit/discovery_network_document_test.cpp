/*
 * Pins the JSON text that networkDocument writes from the recorded facts and a list of findings.
 * The text is compared whole, so key order, the choice between null and a missing key, and the
 * final newline are all part of what is checked. One test uses default facts, the other fills in
 * each part and passes its own findings.
 */
#include "discovery/network_document.h"

#include <gtest/gtest.h>

#include <string>

namespace corvalite {
namespace {

TEST(NetworkDocument, BeforeTheFirstCycleEverythingIsEmpty) {
  EXPECT_EQ(networkDocument(NetworkFacts{}, {}),
            "{\"scanning\":false,\"lastScan\":0,\"interfaces\":[],\"skipped\":[],"
            "\"routes\":{\"multicast\":null,\"default\":null},"
            "\"details\":{\"asked\":0,\"answered\":0,\"failed\":[]},"
            "\"windows\":null,\"findings\":[]}\n");
}

// Every field once, with names that need escaping (a Windows adapter's
// friendly name is the user's to choose).
TEST(NetworkDocument, WritesEachFieldAndEscapesNames) {
  NetworkFacts f;
  f.scanning = true;
  f.lastScan = 1'800'000'000'123;
  AddressRecord a;
  a.name = "Wi-Fi \"2\"";
  a.ip = IPv4(192, 168, 1, 20);
  a.prefix = 24;
  a.kind = InterfaceKind::wifi;
  // A socket that opened is written as {"ok":true} alone; error and code appear only for the
  // failed listener below.
  a.query = {true, "", 0};
  a.listener = {false, "WSAEADDRINUSE", 10048};
  a.sent = 30;
  a.received = 7;
  a.hosts = 2;
  a.named = 1;
  f.cycle.addresses = {a};
  f.cycle.interfaces = {{"Loopback</script>", InterfaceKind::other, SkipReason::loopback},
                        {"Wi-Fi \"2\"", InterfaceKind::wifi, std::nullopt},
                        {"vEthernet", InterfaceKind::virtualAdapter, SkipReason::linkLocalOnly}};
  f.cycle.routes = {"Wi-Fi \"2\"", std::nullopt};
  WindowsNetworkView view;
  // The missing firewall state of the second network is written as null, not as false.
  view.networks = {{"Wi-Fi \"2\"", "public", true}, {"Ethernet", "unknown", std::nullopt}};
  view.blockRules = 1;
  view.unicastReplies = std::nullopt;
  f.cycle.windows = view;
  f.infoPass.asked = 2;
  f.infoPass.answered = 1;
  // The backslash is doubled in the output, and byAddress is not written.
  f.infoPass.failed = {{"k\\x._wled._tcp.local", "192.168.1.40", "http 404", false}};
  Finding listener;
  listener.key = listenerFailed;
  listener.interfaceName = a.name;
  listener.error = "WSAEADDRINUSE";
  Finding count;
  count.key = noDetails;
  count.count = 1;
  Finding hosts;
  hosts.key = noControllerAnswered;
  hosts.interfaceName = "eth1";
  hosts.hosts = 4;
  // Findings are written in the order passed in, and their unset fields are left out instead of
  // becoming null.
  EXPECT_EQ(
      networkDocument(f, {listener, hosts, count}),
      "{\"scanning\":true,\"lastScan\":1800000000123,"
      "\"interfaces\":[{\"name\":\"Wi-Fi \\\"2\\\"\",\"address\":\"192.168.1.20\",\"prefix\":24,"
      "\"kind\":\"wifi\",\"query\":{\"ok\":true},"
      "\"listener\":{\"ok\":false,\"error\":\"WSAEADDRINUSE\",\"code\":10048},"
      "\"sent\":30,\"received\":7,\"hosts\":2,\"named\":1}],"
      "\"skipped\":[{\"name\":\"Loopback\\u003c/script\\u003e\",\"reason\":\"loopback\"},"
      "{\"name\":\"vEthernet\",\"reason\":\"link-local only\"}],"
      "\"routes\":{\"multicast\":\"Wi-Fi \\\"2\\\"\",\"default\":null},"
      "\"details\":{\"asked\":2,\"answered\":1,"
      "\"failed\":[{\"id\":\"k\\\\x._wled._tcp.local\",\"ip\":\"192.168.1.40\",\"reason\":\"http "
      "404\"}]},"
      "\"windows\":{\"networks\":[{\"interface\":\"Wi-Fi \\\"2\\\"\",\"category\":\"public\","
      "\"firewall\":true},{\"interface\":\"Ethernet\",\"category\":\"unknown\",\"firewall\":null}],"
      "\"blockRules\":1,\"unicastReplies\":null},"
      "\"findings\":[{\"key\":\"listener-failed\",\"interface\":\"Wi-Fi \\\"2\\\"\","
      "\"error\":\"WSAEADDRINUSE\"},{\"key\":\"no-controller-answered\",\"interface\":\"eth1\","
      "\"hosts\":4},{\"key\":\"no-details\",\"count\":1}]}\n");
}

}  // namespace
}  // namespace corvalite
