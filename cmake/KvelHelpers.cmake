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

# kvel_add_fuzz_target(NAME SOURCE LIBRARY): a libFuzzer program in <build>/fuzz, where
# scripts/fuzz.sh runs it. No moc: there is no Qt object in a fuzz target, and no
# "<name>_autogen" target for the script to mistake for one.
function(kvel_add_fuzz_target name source library)
  add_executable(${name} ${source})
  target_link_libraries(${name} PRIVATE ${library})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${name} PROPERTIES
    AUTOMOC OFF
    RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/fuzz)
endfunction()
