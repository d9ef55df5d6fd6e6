# Shared by the tool folders that stage game files.
include_guard(GLOBAL)

# The target gamedata is defined after every tool folder is read; order it
# after this folder's files once it exists.
function(tool_order_gamedata_now target)
  if(TARGET gamedata)
    add_dependencies(gamedata ${target})
  endif()
endfunction()
function(tool_order_before_gamedata target)
  cmake_language(EVAL CODE
    "cmake_language(DEFER DIRECTORY \"${CMAKE_SOURCE_DIR}/tools\" CALL tool_order_gamedata_now ${target})")
endfunction()
