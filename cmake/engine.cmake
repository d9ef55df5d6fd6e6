# Helpers shared by the subsystem folders.
#
# Every subsystem folder is one static library whose sources are the .cpp
# files under it.  A subsystem that differs between the three programs is
# built once per program variant from the same sources: the library
# <folder>_<variant> gets the definition ENGINE_<VARIANT>.  Programs link the
# variant they are.

set(ENGINE_VARIANTS brdos brdosgl bvdos)

# engine_library(<folder> [VARIANTS v...] [LIBS l...])
# Without VARIANTS the folder builds one library named <folder>.
function(engine_library folder)
  cmake_parse_arguments(EL "" "" "VARIANTS;LIBS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       ${CMAKE_SOURCE_DIR}/${folder}/*.cpp ${CMAKE_SOURCE_DIR}/${folder}/*.c)
  if(NOT EL_VARIANTS)
    add_library(${folder} STATIC ${srcs})
    target_include_directories(${folder} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${folder} PUBLIC ${EL_LIBS})
    return()
  endif()
  foreach(v ${EL_VARIANTS})
    string(TOUPPER ${v} V)
    add_library(${folder}_${v} STATIC ${srcs})
    target_include_directories(${folder}_${v} PUBLIC ${CMAKE_SOURCE_DIR})
    target_compile_definitions(${folder}_${v} PUBLIC ENGINE_${V}=1)
    set(libs)
    foreach(l ${EL_LIBS})
      if(TARGET ${l}_${v})
        list(APPEND libs ${l}_${v})
      else()
        list(APPEND libs ${l})
      endif()
    endforeach()
    target_link_libraries(${folder}_${v} PUBLIC ${libs})
  endforeach()
endfunction()

# Adds every direct subfolder of <dir> that holds a CMakeLists.txt.
function(engine_add_subdirectories dir)
  file(GLOB children LIST_DIRECTORIES true ${CMAKE_SOURCE_DIR}/${dir}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${child} AND EXISTS ${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()
