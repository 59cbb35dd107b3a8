# The icon made from the logo (src/web/page/logo.svg): the logo's shapes in
# amber on a rounded black square. One drawing for both icons: the page's,
# which embed_page.cmake includes this file for, and the program's, which
# resources/make_icon.sh renders after running this file as a script:
#   cmake -DLOGO=logo.svg -DOUT=icon.svg -P logo_icon.cmake

# Sets `out` to the icon's SVG text, made from the logo's SVG text `logo`.
function(logo_icon logo out)
  string(REGEX MATCH "<svg[^>]*>(.*)</svg>" shapes "${logo}")
  if(NOT shapes)
    message(FATAL_ERROR "the logo must be one <svg> element")
  endif()
  set(shapes "${CMAKE_MATCH_1}")
  string(REPLACE " class=\"stroke\"" "" shapes "${shapes}")
  string(REPLACE "\"" "'" shapes "${shapes}")
  set(${out} "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 100 100'><rect width='100' height='100' rx='22' fill='#000'/><g transform='translate(14 14) scale(.72)' fill='none' stroke='#ffb340' stroke-width='9' stroke-linecap='round' stroke-linejoin='round'>${shapes}</g></svg>" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  foreach(var LOGO OUT)
    if(NOT DEFINED ${var})
      message(FATAL_ERROR "logo_icon.cmake: ${var} is not set")
    endif()
  endforeach()
  file(READ "${LOGO}" logo)
  logo_icon("${logo}" icon)
  file(WRITE "${OUT}" "${icon}\n")
endif()
