# Helpers shared by the subsystem folders.
#
# Every subsystem folder is one static library whose sources are the .cpp
# files under it.  A subsystem that differs between the three programs is
# built once per program variant from the same sources: the library
# <folder>_<variant> gets the definition ENGINE_<VARIANT>.  Programs link the
# variant they are.

set(ENGINE_VARIANTS brdos brdosgl bvdos)

# engine_library(<folder> [VARIANTS v...] [LIBS l...]
#                [ONLY_<variant> files...] [EXCLUDE_<variant> files...])
# Without VARIANTS the folder builds one library named <folder>.
# ONLY_<variant> builds that variant from the listed files alone (names
# relative to the folder); EXCLUDE_<variant> leaves the listed files out of
# it (where another file of the variant takes their place).
function(engine_library folder)
  set(per_variant)
  foreach(v ${ENGINE_VARIANTS})
    list(APPEND per_variant ONLY_${v} EXCLUDE_${v})
  endforeach()
  cmake_parse_arguments(EL "" "" "VARIANTS;LIBS;${per_variant}" ${ARGN})
  file(GLOB_RECURSE all_srcs CONFIGURE_DEPENDS
       ${CMAKE_SOURCE_DIR}/${folder}/*.cpp ${CMAKE_SOURCE_DIR}/${folder}/*.c)
  if(NOT all_srcs)
    return()  # headers only so far
  endif()
  set(srcs ${all_srcs})
  if(NOT EL_VARIANTS)
    add_library(${folder} STATIC ${srcs})
    target_include_directories(${folder} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${folder} PUBLIC ${EL_LIBS})
    return()
  endif()
  foreach(v ${EL_VARIANTS})
    string(TOUPPER ${v} V)
    set(srcs ${all_srcs})
    if(EL_ONLY_${v})
      list(TRANSFORM EL_ONLY_${v} PREPEND ${CMAKE_SOURCE_DIR}/${folder}/ OUTPUT_VARIABLE srcs)
    endif()
    foreach(f ${EL_EXCLUDE_${v}})
      list(REMOVE_ITEM srcs ${CMAKE_SOURCE_DIR}/${folder}/${f})
    endforeach()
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
    set_property(GLOBAL APPEND PROPERTY ENGINE_LIBS_${v} ${folder}_${v})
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

# After every subsystem folder is read: engine_<variant> links all of that
# variant's subsystem libraries as one group, since the subsystems call each
# other in both directions (the core prints through the console, the
# console draws through the renderer, ...).
function(engine_define_programs_libs)
  foreach(v ${ENGINE_VARIANTS})
    get_property(libs GLOBAL PROPERTY ENGINE_LIBS_${v})
    if(NOT libs)
      continue()
    endif()
    string(REPLACE ";" "," group "${libs}")
    add_library(engine_${v} INTERFACE)
    target_link_libraries(engine_${v} INTERFACE "$<LINK_GROUP:RESCAN,${group}>" platform)
  endforeach()
endfunction()

# engine_dxe(<target> <output-name> <output-dir> <sources...>)
# A run-time module: a shared object named <output-name>.dxe that takes
# every import from the program's export table, so it is linked without the
# C library or start files, and built without sanitizers or stack checks
# (their entry points are not the program's to offer).
function(engine_dxe target name dir)
  add_library(${target} MODULE ${ARGN})
  set_target_properties(${target} PROPERTIES PREFIX "" OUTPUT_NAME ${name} SUFFIX ".dxe"
                        LIBRARY_OUTPUT_DIRECTORY ${dir})
  target_compile_options(${target} PRIVATE -fno-sanitize=all -fno-stack-protector)
  target_link_options(${target} PRIVATE -nostdlib -fno-sanitize=all)
endfunction()
