# The only third-party code is header-only: Boost 1.81 (Asio, Beast, URL) and
# nlohmann/json 3, found through their CMake package files. scripts/setup
# installs Debian's (libboost1.81-dev, nlohmann-json3-dev); elsewhere, name
# the folder that holds a package in CMAKE_PREFIX_PATH. A cross build takes
# the build host's packages through a root of their own (HeaderPackages.cmake).
if(CORVALITE_HEADER_ROOT)
  include(${CMAKE_CURRENT_LIST_DIR}/HeaderPackages.cmake)
endif()
find_package(Boost 1.81 CONFIG)
find_package(nlohmann_json 3 CONFIG)
foreach(package Boost nlohmann_json)
  if(NOT ${package}_FOUND)
    set(where "name the folder that holds it in CMAKE_PREFIX_PATH")
    if(CORVALITE_HEADER_ROOT)
      set(where "name the host's prefix that holds it in CORVALITE_HEADER_PACKAGES")
    endif()
    message(FATAL_ERROR "${package} (its CMake package) was not found: run scripts/setup, or ${where}")
  endif()
endforeach()

add_library(corvalite_deps INTERFACE)
target_link_libraries(corvalite_deps INTERFACE Boost::headers nlohmann_json::nlohmann_json)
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
