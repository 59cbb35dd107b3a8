#pragma once
// The follow-up questions of one scan pass: the instances without a host and
// the hosts without an address, at most maxFollowUps of them a pass.

#include <cstddef>
#include <string>
#include <vector>

#include "registry/state.h"

namespace corvalite {

// Most names asked by one pass. A real network rarely leaves more than a few
// hundred names unresolved at once, and below this bound every one is asked
// every pass. 10,000 controllers that answer only the pointer (the largest
// installation the tool is made for) need 20,000 questions, each instance
// and then its host: at 4,000 a pass they are all asked by the fifth pass,
// inside one window. Above the bound the names take turns: a host announcing
// instances it never resolves, up to the table's 20,000, costs a pass a copy
// of 4,000 names under the lock and about 230 datagrams instead of 1,150,
// and none of them waits more than 5 passes.
inline constexpr std::size_t maxFollowUps = 4000;

// The names as the responders announced them: some answer only to the exact
// bytes they announced, others fold only ASCII letters.
struct FollowUps {
  std::vector<std::string> instances;  // devices without a host
  std::vector<std::string> hosts;      // hosts without an address, once per device
};

// The names the next pass asks: those of every unresolved device while there
// are at most maxFollowUps of them. Beyond, those of the next maxFollowUps
// unresolved devices in `st.byArrival`, round from `st.followUpFrom`, which
// moves on to the first device left: N unresolved devices are all asked
// within ceil(N / maxFollowUps) passes, and one added meanwhile waits no
// longer than a turn of the whole table. Takes `mu` itself; the walk stops
// as soon as it has enough.
FollowUps chooseFollowUps(state& st);

}  // namespace corvalite
