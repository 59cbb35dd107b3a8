// Corvalite Finder: finds the Corvalite LED controllers on the local network
// and lists them on a local web page.

#include "app/lifecycle.h"
#include "registry/state.h"

namespace {

// The one discovery state, set up before any task starts; its last-poll
// time starts at process start.
corvalite::state discovery;

}  // namespace

int main() {
  corvalite::run(discovery);
  return 0;
}
