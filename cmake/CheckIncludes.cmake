# Fails when a source includes a header whose name (what stands between the
# include's <> or "") matches PATTERN: a header of a part it may not use.
# Run as: cmake -DSOURCES=a.cpp|b.h|... -DPATTERN=regex -DRULE=text -P CheckIncludes.cmake
string(REPLACE "|" ";" SOURCES "${SOURCES}")
foreach(source IN LISTS SOURCES)
  file(STRINGS "${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]*)[>\"].*$" "\\1" header "${line}")
    if(header MATCHES "${PATTERN}")
      message(FATAL_ERROR "${source} includes <${header}>, but ${RULE}")
    endif()
  endforeach()
endforeach()
