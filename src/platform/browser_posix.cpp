#include "platform/browser.h"

#include <spawn.h>
#include <sys/wait.h>

#include <thread>

extern char** environ;

namespace corvalite {
namespace {

#ifdef __APPLE__
constexpr const char* opener = "open";
#else
constexpr const char* opener = "xdg-open";
#endif

}  // namespace

void openBrowser(const std::string& url) {
  std::string program = opener;
  std::string arg = url;
  char* argv[] = {program.data(), arg.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, opener, nullptr, nullptr, argv, environ) != 0) return;
  // Reap the opener in the background so that it never lingers as a zombie.
  try {
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
  } catch (...) {
  }
}

}  // namespace corvalite
