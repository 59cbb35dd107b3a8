#pragma once
// Two rules that the tool and the page both hold, each pinned by a case
// file that both test suites run (tests/data/shown_names.json and
// tests/data/mac_keys.json): the name as the cards show it, and a MAC as
// compared.

#include <string>
#include <string_view>

namespace corvalite {

// The name as the page shows it: a pre-2.0 controller's "WLED" at the
// start (alone, or before '-', '_' or ' '; any case) becomes "Corvalite".
std::string shownName(std::string_view name);

// A MAC as compared: its ASCII letters and digits, lower-cased; every other
// character is a separator ("A4:CF:12:0B:1C:2D", "a4cf.120b.1c2d" and
// "A4 CF 12 0B 1C 2D" -> "a4cf120b1c2d"). Empty: no MAC known.
std::string normalMAC(std::string_view mac);

}  // namespace corvalite
