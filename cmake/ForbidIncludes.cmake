# quorvane_forbid_includes(<target> <pattern> <rule>): the build of <target>
# stops when one of its sources includes a header whose name matches
# <pattern>, and says <rule>. Link lists keep a part from linking what it may
# not use; this keeps it from including it, which system include paths (Qt's
# qualified headers, ffmpeg's) would otherwise let through.
function(quorvane_forbid_includes target pattern rule)
  get_target_property(sources ${target} SOURCES)
  get_target_property(dir ${target} SOURCE_DIR)
  set(paths)
  foreach(source IN LISTS sources)
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${dir} OUTPUT_VARIABLE path)
    list(APPEND paths ${path})
  endforeach()
  list(JOIN paths "|" joined)
  add_custom_target(${target}_includes
    COMMAND ${CMAKE_COMMAND} "-DSOURCES=${joined}" "-DPATTERN=${pattern}" "-DRULE=${rule}"
            -P ${CMAKE_SOURCE_DIR}/cmake/CheckIncludes.cmake
    VERBATIM
    COMMENT "Checking what ${target} includes")
  add_dependencies(${target} ${target}_includes)
endfunction()
