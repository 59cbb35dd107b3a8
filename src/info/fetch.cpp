#include "info/fetch.h"

namespace corvalite {

void fetchInfo(state&) {}

}  // namespace corvalite
