# add_layer_check(library): links every object of `library` into a program with only the
# libraries it links itself, so that a call into a layer above it (one it does not link)
# fails the build with an undefined reference, although no program of the project happens to
# use that object. The programs are built beside the build's other output, never installed.
function(add_layer_check library)
  set(check ${library}_layer_check)
  add_executable(${check} ${PROJECT_SOURCE_DIR}/cmake/layer_check.cpp)
  target_link_libraries(${check} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${library}>")
  set_target_properties(${check} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/layer_checks)
  foreach(source ${ARGN})
    target_sources(${check} PRIVATE ${source})
  endforeach()
endfunction()
