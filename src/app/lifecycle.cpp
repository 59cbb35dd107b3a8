#include "app/lifecycle.h"

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "app/handover.h"
#include "app/router.h"
#include "app/server.h"
#include "mdns/scan.h"
#include "platform/browser.h"
#include "platform/listener.h"
#include "web/devices_document.h"
#include "web/page.h"

namespace corvalite {
namespace {

using namespace std::chrono_literals;

constexpr unsigned short kPort = 47521;
constexpr const char* kLoopback = "127.0.0.1";
constexpr const char* kQuitTarget = "/api/quit";
// After the handover request: further listen attempts and the pause before each.
constexpr int kListenRetries = 20;
constexpr auto kListenRetryPause = 250ms;
// Idle watchdog: how often it looks, and how long without a poll ends the tool.
constexpr auto kWatchdogPeriod = 5s;
constexpr auto kIdleLimit = 30s;
// Between the quit route's reply and the exit.
constexpr auto kQuitDelay = 100ms;
constexpr int kExitStatus = 0;

[[noreturn]] void exitNow() {
  std::_Exit(kExitStatus);
}

std::string pageAddress() {
  return "http://" + std::string(kLoopback) + ":" + std::to_string(kPort) + "/";
}

boost::asio::ip::tcp::endpoint listenAddress() {
  return {boost::asio::ip::make_address_v4(kLoopback), kPort};
}

// Takes the port over from whoever holds it; false when it stays taken.
bool handover(boost::asio::ip::tcp::acceptor& acceptor) {
  requestQuit(kLoopback, kPort, kQuitTarget);
  for (int attempt = 0; attempt < kListenRetries; ++attempt) {
    std::this_thread::sleep_for(kListenRetryPause);
    if (!listenExclusive(acceptor, listenAddress())) return true;
  }
  return false;
}

[[noreturn]] void watchIdle(state& st) {
  for (;;) {
    std::this_thread::sleep_for(kWatchdogPeriod);
    std::chrono::steady_clock::duration idle;
    {
      std::lock_guard lock(st.mu);
      idle = std::chrono::steady_clock::now() - st.lastPoll;
    }
    if (idle > kIdleLimit) exitNow();
  }
}

// Starts `body` on a thread of its own that is never joined.
template <typename F>
void startTask(F&& body) {
  std::thread([body = std::forward<F>(body)]() mutable {
    try {
      body();
    } catch (...) {
      // A task that fails ends quietly; the watchdog still ends the process.
    }
  }).detach();
}

}  // namespace

void quitRoute(Reply& reply, const Request& request) {
  if (request.method != "POST") {
    errorReply(reply, "POST only", 405);
    return;
  }
  reply.status = 204;
  startTask([] {
    std::this_thread::sleep_for(kQuitDelay);
    exitNow();
  });
}

void run(state& st) {
  boost::asio::io_context ioc;
  boost::asio::ip::tcp::acceptor acceptor(ioc);
  const std::string page = pageAddress();
  if (listenExclusive(acceptor, listenAddress()) && !handover(acceptor)) {
    openBrowser(page);
    return;
  }

  // Handlers live as long as the process; the serve task refers to them.
  static Router router;
  router.add("/", pageRoute);
  router.add("/api/devices", [&st](Reply& r, const Request& q) { apiDevices(st, r, q); });
  router.add("/api/scan", [&st](Reply& r, const Request& q) { scanRoute(st, r, q); });
  router.add("/api/quit", quitRoute);

  startTask([&acceptor] { serve(acceptor, router); });
  startTask([&st] { periodicScan(st); });
  startTask([&st] { watchIdle(st); });
  openBrowser(page);
  for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
}

}  // namespace corvalite
