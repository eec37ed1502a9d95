# Fails when a source of the window-free core includes a header of Qt's
# picture, widget or multimedia modules by its qualified name, which the
# include paths alone would let through.
# Run as: cmake -DSOURCES=a.cpp|b.h|... -P CheckCoreIncludes.cmake
string(REPLACE "|" ";" SOURCES "${SOURCES}")
foreach(source IN LISTS SOURCES)
  file(STRINGS "${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]Qt(Gui|Widgets|Multimedia|MultimediaWidgets|OpenGL)/")
  if(lines)
    message(FATAL_ERROR "${source} needs no window, but includes: ${lines}")
  endif()
endforeach()
