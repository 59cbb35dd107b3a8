# libFuzzer builds (CORVALITE_FUZZ, the fuzz preset). Every project library is
# built with coverage for the fuzzer and with ASan and UBSan; a sanitizer
# report aborts the run instead of being recovered from. Only the targets that
# add_fuzzer() makes link libFuzzer's driver.
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "CORVALITE_FUZZ needs clang++ for libFuzzer: use the fuzz preset")
endif()
if(CORVALITE_SANITIZE)
  message(FATAL_ERROR "CORVALITE_FUZZ brings its own sanitizers: leave CORVALITE_SANITIZE empty")
endif()

add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
  -fno-omit-frame-pointer)
add_link_options(-fsanitize=address,undefined)

# Compile options that take a source back out of the instrumentation: code
# that is linked in but never what the fuzzer explores.
set(CORVALITE_FUZZ_PLAIN -fno-sanitize=all)

# Every fuzz target; the fuzz build preset builds this one.
add_custom_target(fuzzers)

# add_fuzzer(<name> SOURCES <file>... LIBS <library>...)
# A libFuzzer executable, written to the top of the build tree (build/fuzz/<name>)
# where scripts/fuzz runs it.
function(add_fuzzer name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;LIBS")
  if(NOT arg_SOURCES)
    message(FATAL_ERROR "add_fuzzer(${name}): no SOURCES")
  endif()
  add_executable(${name} ${arg_SOURCES})
  target_link_libraries(${name} PRIVATE ${arg_LIBS} corvalite_warnings)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  add_dependencies(fuzzers ${name})
endfunction()
