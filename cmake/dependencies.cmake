# What each part of the build needs beyond a compiler. A part that is on and
# misses a dependency stops the configure with one line naming the Debian
# package that brings it and the option that leaves the part out. A part
# left at AUTO is built when its dependencies are installed: a missing one
# leaves it out with a line that says what to install, and sets
# YAFA_PART_MISSING, on which the part's CMakeLists.txt stops. OPTIONS below
# is one option or a list of the options that share the dependency.

function(yafa_missing options what package)
  list(JOIN options ", " names)
  set(auto TRUE)
  foreach(option ${options})
    if(NOT "${${option}}" STREQUAL "AUTO")
      set(auto FALSE)
    endif()
  endforeach()
  if(auto)
    message(STATUS "${names}: not built, ${what} not found (apt-get install ${package} to build it)")
    set(YAFA_PART_MISSING TRUE PARENT_SCOPE)
    return()
  endif()
  set(off)
  foreach(option ${options})
    string(APPEND off " -D${option}=OFF")
  endforeach()
  # Indented, so that CMake prints it as one line.
  message(FATAL_ERROR " ${names}: ${what} not found: apt-get install ${package} (or configure with${off})")
endfunction()

# find_package(NAME ARGS...) for OPTIONS, from the Debian package PACKAGE.
macro(yafa_find options package name)
  find_package(${name} ${ARGN} QUIET)
  if(NOT ${name}_FOUND)
    yafa_missing("${options}" ${name} ${package})
  endif()
endmacro()

# The pkg-config modules ARGS... for OPTIONS, as the target PkgConfig::PREFIX.
macro(yafa_find_modules options package prefix)
  find_package(PkgConfig QUIET)
  if(NOT PKG_CONFIG_FOUND)
    yafa_missing("${options}" pkg-config pkg-config)
  else()
    pkg_check_modules(${prefix} QUIET IMPORTED_TARGET ${ARGN})
    if(NOT ${prefix}_FOUND)
      string(REPLACE ";" " " yafa_modules "${ARGN}")
      yafa_missing("${options}" "${yafa_modules}" ${package})
    endif()
  endif()
endmacro()

# A host integration's switch: ON, OFF, or AUTO (the default with the tool),
# built when its libraries are installed.
function(yafa_host_option option doc)
  if(YAFA_TOOLS)
    set(default AUTO)
  else()
    set(default OFF)
  endif()
  set(${option} ${default} CACHE STRING "${doc}: ON, OFF, or AUTO (built when its libraries are installed)")
  set_property(CACHE ${option} PROPERTY STRINGS AUTO ON OFF)
endfunction()

# The options among ARGN that are on, into OUT.
function(yafa_parts_on out)
  set(on)
  foreach(part ${ARGN})
    if(${part})
      list(APPEND on ${part})
    endif()
  endforeach()
  set(${out} ${on} PARENT_SCOPE)
endfunction()

# A part that is built only with another stops when it is on without it.
function(yafa_needs option other why)
  if(${option} AND NOT ${other})
    message(FATAL_ERROR " ${option} needs ${other}=ON (${why})")
  endif()
endfunction()
