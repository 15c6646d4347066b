# Stands in for Qt's CMake package when the whole tree is configured for Windows on this machine,
# where no Qt for Windows exists. It defines the imported targets and the few Qt commands the
# project's CMake files use, so that their Windows branches are configured and generated; nothing
# is built from it.
set(Qt6_VERSION 6.4.2)
foreach(component IN ITEMS Core Gui Qml Quick QuickControls2 Svg Network)
  if(NOT TARGET Qt6::${component})
    add_library(Qt6::${component} INTERFACE IMPORTED)
  endif()
  set(Qt6${component}_FOUND TRUE)
endforeach()
set(Qt6_FOUND TRUE)

macro(qt_standard_project_setup)
endmacro()
function(qt_add_library name)
  add_library(${name} ${ARGN})
endfunction()
function(qt_add_executable name)
  add_executable(${name} ${ARGN})
endfunction()
function(qt_add_qml_module target)
endfunction()
