# Two release builds of one commit give the same bytes wherever their folders
# lie: the compiler writes file names (__FILE__, debug information) relative
# to the source tree and the build folder, never the folders' own paths. When
# a name matches both maps, the last one wins, so a build folder inside the
# tree is named build-relative too. Only the builds that make releases (the
# release and windows presets) map them: in the others a sanitizer report or
# a debugger names the files where they are.
option(CORVALITE_REPRODUCIBLE "Map the source and build folders out of file names (releases)" OFF)
if(CORVALITE_REPRODUCIBLE)
  add_compile_options(
    -ffile-prefix-map=${PROJECT_SOURCE_DIR}/=
    -ffile-prefix-map=${PROJECT_BINARY_DIR}/=build/)
endif()
