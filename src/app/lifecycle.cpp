#include "app/lifecycle.h"

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "app/routes.h"
#include "discovery/scan.h"
#include "http/handover.h"
#include "http/server.h"
#include "platform/browser.h"
#include "platform/listener.h"
#include "platform/memory.h"
#include "platform/open_files.h"
#include "platform/task.h"
#include "text/clock.h"

namespace corvalite {
namespace {

using namespace std::chrono_literals;

constexpr unsigned short toolPort = 47521;
constexpr const char* loopback = "127.0.0.1";
// After the handover request: further listen attempts and the pause before each.
constexpr int listenRetries = 20;
constexpr auto listenRetryPause = 250ms;
// Idle watchdog: how often it looks, and how long without a poll ends the tool.
constexpr auto watchdogPeriod = 5s;
constexpr auto idleLimit = 30s;
// Between the quit route's reply and the exit.
constexpr auto quitDelay = 100ms;
constexpr int exitStatus = 0;

[[noreturn]] void exitNow() {
  std::_Exit(exitStatus);
}

std::string pageAddress() {
  return "http://" + std::string(loopback) + ":" + std::to_string(toolPort) + std::string(pagePath);
}

boost::asio::ip::tcp::endpoint listenAddress() {
  return {boost::asio::ip::make_address_v4(loopback), toolPort};
}

// Takes the port over from whoever holds it; false when it stays taken.
bool handover(boost::asio::ip::tcp::acceptor& acceptor) {
  requestQuit(loopback, toolPort, std::string(quitPath));
  for (int attempt = 0; attempt < listenRetries; ++attempt) {
    std::this_thread::sleep_for(listenRetryPause);
    const auto ec = listenExclusive(acceptor, listenAddress());
    if (!ec) return true;
  }
  return false;
}

[[noreturn]] void watchIdle(state& st) {
  for (;;) {
    std::this_thread::sleep_for(watchdogPeriod);
    Clock::duration idle;
    {
      std::lock_guard lock(st.mu);
      idle = Clock::now() - st.lastPoll;
    }
    if (idle > idleLimit) exitNow();
  }
}

// Answered quit: the reply goes out first, then the process ends.
void quitSoon() {
  startDetached([] {
    std::this_thread::sleep_for(quitDelay);
    exitNow();
  });
}

// Without a thread for one of its tasks the tool cannot work: it ends.
template <typename F>
void startTask(F&& body) {
  if (!startDetached(std::forward<F>(body))) exitNow();
}

// One cycle now, beside the periodic ones; without a thread there is none,
// and the periodic one comes soon enough.
void scanNow(state& st, const std::function<void()>& afterCycle) {
  startDetached([&st, afterCycle] { scan(st, afterCycle); });
}

}  // namespace

void run(state& st) {
  // Before any thread starts: the allocator's pools are set up per thread.
  limitAllocatorSlack();
  // Before anything opens: the info pass sizes itself by this limit.
  raiseOpenFilesLimit();
  boost::asio::io_context ioc;
  boost::asio::ip::tcp::acceptor acceptor(ioc);
  const std::string page = pageAddress();
  if (const auto ec = listenExclusive(acceptor, listenAddress()); ec && !handover(acceptor)) {
    openBrowser(page);
    return;
  }

  // The table lives as long as the process; the serve task refers to it.
  // Refreshed on the cycle's thread once its info pass ends: every cycle
  // and pass moves every device, and the page reads the document when its
  // tag moves then; that read finds it encoded instead of encoding it
  // itself. The refresh's copies and the problems are freed before the new
  // document is answered: their pages go back then, as after the pass, so
  // that the tag moves once the cycle's end work is done.
  static const auto health = std::make_shared<HealthDocumentCache>();
  static const std::function<void()> refreshHealth = [&st] {
    health->cycleEnded(st, releaseFreeMemory);
  };
  static const Router router =
      makeRouter(st, {[&st] { scanNow(st, refreshHealth); }, quitSoon}, health);

  startTask([&acceptor] { serve(acceptor, router); });
  startTask([&st] { periodicScan(st, refreshHealth); });
  startTask([&st] { watchIdle(st); });
  openBrowser(page);
  for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
}

}  // namespace corvalite
