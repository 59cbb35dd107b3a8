# Turns the device page into a C++ source file, run as
#   cmake -DPAGE=index.html -DOUT=index_page.cpp -DPOLICY_OUT=policy.txt -P embed_page.cmake
# The page's bytes become one raw string literal, `indexPage`, so nothing is
# read from disk at run time. The Content-Security-Policy sent with the page,
# `indexPagePolicy`, allows exactly its one inline style sheet and its one
# inline script by their SHA-256 hashes, so it is computed here from the very
# bytes that are embedded.

foreach(var PAGE OUT POLICY_OUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "embed_page.cmake: ${var} is not set")
  endif()
endforeach()

file(READ "${PAGE}" page)
# The browser's parser turns CR LF into LF before it hashes an inline element,
# so the page is embedded with LF line ends whatever the checkout did to it.
string(REPLACE "\r\n" "\n" page "${page}")

set(delimiter "corvalite_page")
string(FIND "${page}" ")${delimiter}\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${PAGE} holds the raw string delimiter )${delimiter}\"")
endif()

# The text between the one opening tag `open` and its closing tag `close`.
function(inline_element open close out)
  string(FIND "${page}" "${open}" first)
  string(FIND "${page}" "${open}" last REVERSE)
  string(FIND "${page}" "${close}" end)
  string(FIND "${page}" "${close}" endLast REVERSE)
  if(first EQUAL -1 OR end EQUAL -1 OR NOT first EQUAL last OR NOT end EQUAL endLast
     OR end LESS first)
    message(FATAL_ERROR "${PAGE} must hold exactly one ${open}…${close} element")
  endif()
  string(LENGTH "${open}" openLength)
  math(EXPR begin "${first} + ${openLength}")
  math(EXPR length "${end} - ${begin}")
  string(SUBSTRING "${page}" ${begin} ${length} body)
  set(${out} "${body}" PARENT_SCOPE)
endfunction()

# Standard base64 of the bytes written as the hexadecimal text `hex`.
function(hex_to_base64 hex out)
  set(alphabet "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/")
  string(LENGTH "${hex}" hexLength)
  set(result "")
  set(i 0)
  while(i LESS hexLength)
    math(EXPR left "${hexLength} - ${i}")
    if(left GREATER_EQUAL 6)
      set(take 6)
      set(digits 4)
      set(padding "")
    elseif(left EQUAL 4)
      set(take 4)
      set(digits 3)
      set(padding "=")
    else()
      set(take 2)
      set(digits 2)
      set(padding "==")
    endif()
    string(SUBSTRING "${hex}" ${i} ${take} chunk)
    math(EXPR value "(0x${chunk}) << ((6 - ${take}) * 4)")
    set(shift 18)
    foreach(n RANGE 1 ${digits})
      math(EXPR index "(${value} >> ${shift}) & 63")
      string(SUBSTRING "${alphabet}" ${index} 1 letter)
      string(APPEND result "${letter}")
      math(EXPR shift "${shift} - 6")
    endforeach()
    string(APPEND result "${padding}")
    math(EXPR i "${i} + ${take}")
  endwhile()
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

function(csp_hash text out)
  string(SHA256 hex "${text}")
  hex_to_base64("${hex}" b64)
  set(${out} "'sha256-${b64}'" PARENT_SCOPE)
endfunction()

inline_element("<style>" "</style>" style)
inline_element("<script>" "</script>" script)
csp_hash("${style}" styleHash)
csp_hash("${script}" scriptHash)

# The script polls from a worker that it makes itself from a blob: address.
set(policy "default-src 'none'; style-src ${styleHash}; script-src ${scriptHash}; worker-src blob:; img-src data:; connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'")

file(WRITE "${OUT}" "// Generated from src/web/index.html by src/web/embed_page.cmake: edit those.
#include \"web/page.h\"

namespace corvalite {

const std::string_view indexPagePolicy = \"${policy}\";

const std::string_view indexPage = R\"${delimiter}(${page})${delimiter}\";

}  // namespace corvalite
")
file(WRITE "${POLICY_OUT}" "${policy}\n")
