#pragma once
#include <string>
#include <string_view>

namespace corvalite {

// Appends `text` as a JSON string literal, quotes included. Escapes " and \,
// \b \f \n \r \t, other controls as \u00xx (lower-case hex), < > & as
// \u003c \u003e \u0026, U+2028/U+2029 as \u2028/\u2029, and each byte that
// is not valid UTF-8 as \ufffd. Everything else is copied unchanged.
void appendJSONString(std::string& out, std::string_view text);

}  // namespace corvalite
