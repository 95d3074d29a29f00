# The shipped executable's size budget. With VELMORA_SIZE_BUDGET set (the
# windows-release preset sets it), linking the program also writes a link
# map beside it (tools/link-map-sizes.py reads it; the README's size table
# comes from there) and fails once the file is larger than the budget.
#
# Set the budget from a build's result with a little room for growth, so
# that what pulls in a library part by accident (iostreams, locales, the
# file system library, the demangler) fails the build where it happens.
set(VELMORA_SIZE_BUDGET "" CACHE STRING "Most bytes the program's executable may have (empty: no check)")

if(CMAKE_SCRIPT_MODE_FILE)
  # cmake -DFILE=<executable> -DBUDGET=<bytes> -P SizeBudget.cmake
  file(SIZE "${FILE}" size)
  if(size GREATER BUDGET)
    math(EXPR over "${size} - ${BUDGET}")
    message(FATAL_ERROR "${FILE} is ${size} bytes, ${over} over its budget of ${BUDGET}; "
            "see where the bytes went with tools/link-map-sizes.py on the link map beside it")
  endif()
  message(STATUS "${FILE}: ${size} bytes of a budget of ${BUDGET}")
  return()
endif()

function(velmora_size_budget target)
  if(NOT VELMORA_SIZE_BUDGET)
    return()
  endif()
  target_link_options(${target} PRIVATE "-Wl,-Map=${CMAKE_BINARY_DIR}/${target}.map")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND "${CMAKE_COMMAND}" -DFILE=$<TARGET_FILE:${target}> -DBUDGET=${VELMORA_SIZE_BUDGET}
            -P "${CMAKE_SOURCE_DIR}/cmake/SizeBudget.cmake"
    VERBATIM)
endfunction()
