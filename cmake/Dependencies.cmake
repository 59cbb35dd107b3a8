# The only third-party code is header-only: Boost (Asio, Beast, URL) and
# nlohmann/json, from Debian's packages. They are exposed through a directory
# of links in the build tree so that a cross compiler sees exactly these
# headers and never the host's /usr/include as a whole.
set(CORVALITE_DEPS_INCLUDE "${CMAKE_BINARY_DIR}/deps-include")
file(MAKE_DIRECTORY "${CORVALITE_DEPS_INCLUDE}")
foreach(dep boost nlohmann)
  if(NOT EXISTS "/usr/include/${dep}")
    message(FATAL_ERROR "/usr/include/${dep} is missing: run scripts/setup")
  endif()
  file(CREATE_LINK "/usr/include/${dep}" "${CORVALITE_DEPS_INCLUDE}/${dep}" SYMBOLIC)
endforeach()

add_library(corvalite_deps INTERFACE)
target_include_directories(corvalite_deps SYSTEM INTERFACE "${CORVALITE_DEPS_INCLUDE}")
# Asio and Beast are compiled once, in src/deps/boost_src.cpp, instead of in
# every file that includes them.
target_compile_definitions(corvalite_deps INTERFACE
  BOOST_ASIO_SEPARATE_COMPILATION BOOST_BEAST_SEPARATE_COMPILATION
  BOOST_ASIO_NO_DEPRECATED)
if(WIN32)
  target_compile_definitions(corvalite_deps INTERFACE _WIN32_WINNT=0x0A00 WIN32_LEAN_AND_MEAN NOMINMAX)
  # bcrypt: Asio names its pipes with a nonce from BCryptGenRandom.
  target_link_libraries(corvalite_deps INTERFACE ws2_32 mswsock iphlpapi bcrypt)
else()
  find_package(Threads REQUIRED)
  target_link_libraries(corvalite_deps INTERFACE Threads::Threads)
endif()
