# Adds every sub-folder of the current source folder that has a CMakeLists.txt, so a new piece
# never needs an edit of its parent. Names given as arguments are skipped.
function(kvel_add_subfolders)
  file(GLOB entries LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(dir ${entries})
    get_filename_component(leaf ${dir} NAME)
    if(IS_DIRECTORY ${dir} AND EXISTS ${dir}/CMakeLists.txt AND NOT leaf IN_LIST ARGN)
      add_subdirectory(${leaf})
    endif()
  endforeach()
endfunction()
