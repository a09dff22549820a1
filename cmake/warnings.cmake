# Warning flags for every target of the project.
add_compile_options(-Wall -Wextra -Wpedantic)
if(TRELVO_WERROR)
  add_compile_options(-Werror)
endif()
# GCC 11 to 13 pair Asio's coroutine-frame allocator (aligned new, sized class delete) as
# mismatched after inlining; a false positive that fires on ordinary awaitable functions.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options(-Wno-mismatched-new-delete)
endif()
