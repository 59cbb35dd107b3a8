# For a cross build: the build host's header-only packages (Boost and
# nlohmann/json hold no compiled code, so they serve every target), in a root
# of their own at CORVALITE_HEADER_ROOT that the toolchain file puts in
# CMAKE_FIND_ROOT_PATH. On the host their headers share one folder with the
# host's C library and every other package (/usr/include on Debian); the root
# holds links to the packages' own header folders and copies of their CMake
# package files, each at the place it has under the host's prefix, so that
# the files find the headers where they expect them and the cross compiler
# is given no other header of the host.
set(CORVALITE_HEADER_PACKAGES /usr CACHE PATH
  "The build host's prefix that holds the Boost and nlohmann/json packages (cross builds)")

set(prefix "${CORVALITE_HEADER_PACKAGES}")
file(REMOVE_RECURSE "${CORVALITE_HEADER_ROOT}")
file(MAKE_DIRECTORY "${CORVALITE_HEADER_ROOT}/include")
foreach(headers boost nlohmann)
  if(EXISTS "${prefix}/include/${headers}")
    file(CREATE_LINK "${prefix}/include/${headers}" "${CORVALITE_HEADER_ROOT}/include/${headers}" SYMBOLIC)
  endif()
endforeach()

# The package files' folders, under any library folder (lib, lib/<arch>) or share.
file(GLOB package_dirs LIST_DIRECTORIES true RELATIVE "${prefix}"
  "${prefix}/lib/cmake/Boost-*" "${prefix}/lib/cmake/boost_headers-*"
  "${prefix}/lib/*/cmake/Boost-*" "${prefix}/lib/*/cmake/boost_headers-*"
  "${prefix}/lib/cmake/nlohmann_json" "${prefix}/lib/*/cmake/nlohmann_json"
  "${prefix}/share/cmake/nlohmann_json")
foreach(dir IN LISTS package_dirs)
  get_filename_component(parent "${dir}" DIRECTORY)
  file(COPY "${prefix}/${dir}" DESTINATION "${CORVALITE_HEADER_ROOT}/${parent}")
  list(APPEND CMAKE_PREFIX_PATH "${CORVALITE_HEADER_ROOT}/${parent}")
endforeach()
list(REMOVE_DUPLICATES CMAKE_PREFIX_PATH)
