#pragma once
#include "registry/state.h"

namespace corvalite {

// Runs one info pass: asks every online controller with an address whose
// details are more than 20 s old for "/json/info", all at once, and stores
// what they report. Returns when every fetch has ended. Takes `st.mu` itself.
void fetchInfo(state& st);

}  // namespace corvalite
