# Stands in for QCoro's CMake package in the Windows configure check (see Qt6/Qt6Config.cmake).
foreach(component IN ITEMS Core Network)
  if(NOT TARGET QCoro6::${component})
    add_library(QCoro6::${component} INTERFACE IMPORTED)
  endif()
endforeach()
set(QCoro6_FOUND TRUE)
