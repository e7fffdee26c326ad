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

# kvel_add_fuzz_target(NAME SOURCE LIBRARY): with KVEL_FUZZ a libFuzzer program in
# <build>/fuzz, where scripts/fuzz.sh runs it; otherwise a test that replays the target's corpus
# (fuzz/corpus/<NAME without fuzz_>) through the same entry point. No moc: there is no Qt
# object in a fuzz target, and no "<name>_autogen" target for the script to mistake for one.
function(kvel_add_fuzz_target name source library)
  if(KVEL_FUZZ)
    add_executable(${name} ${source})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/fuzz)
  else()
    set(replay ${name}_replay)
    add_executable(${replay} ${source} ${PROJECT_SOURCE_DIR}/fuzz/ReplayMain.cpp)
    # The input splitter some targets use is a header of clang's that g++ reads as well; copied
    # alone, since clang's folder beside it holds compiler headers g++ must not see.
    file(GLOB provider /usr/lib/llvm-*/lib/clang/*/include/fuzzer/FuzzedDataProvider.h)
    list(GET provider 0 provider)
    configure_file(${provider} ${PROJECT_BINARY_DIR}/fuzz-include/fuzzer/FuzzedDataProvider.h COPYONLY)
    target_include_directories(${replay} SYSTEM PRIVATE ${PROJECT_BINARY_DIR}/fuzz-include)
    string(REGEX REPLACE "^fuzz_" "" corpus ${name})
    add_test(NAME ${replay} COMMAND ${replay} ${PROJECT_SOURCE_DIR}/fuzz/corpus/${corpus})
    set_tests_properties(${replay} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LC_ALL=C.UTF-8" TIMEOUT 600)
    set(name ${replay})
  endif()
  target_link_libraries(${name} PRIVATE ${library})
  set_target_properties(${name} PROPERTIES AUTOMOC OFF)
endfunction()
