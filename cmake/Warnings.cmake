# One warning set for every target of the project; dependencies come in as
# system headers, so their warnings stay out of the way.
option(CORVALITE_WERROR "Treat the project's warnings as errors" OFF)

add_library(corvalite_warnings INTERFACE)
target_compile_options(corvalite_warnings INTERFACE
  -Wall -Wextra -Wconversion -Wsign-conversion -Wshadow -Wnon-virtual-dtor -Wpedantic)
if(CORVALITE_WERROR)
  target_compile_options(corvalite_warnings INTERFACE -Werror)
endif()
