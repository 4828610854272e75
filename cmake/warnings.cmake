# Every target of the project gets the same warnings; CI turns them into errors.
add_library(m3q_warnings INTERFACE)
target_compile_options(m3q_warnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow
                                              -Wno-sign-conversion -Wnon-virtual-dtor)
if(M3Q_WARNINGS_AS_ERRORS)
  target_compile_options(m3q_warnings INTERFACE -Werror)
endif()

if(M3Q_SANITIZE)
  add_compile_options(-fsanitize=${M3Q_SANITIZE} -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=${M3Q_SANITIZE})
  if(M3Q_SANITIZE MATCHES "undefined")
    add_compile_options(-fno-sanitize-recover=undefined)
  endif()
endif()

# GCC 12 reports false overlaps inside libstdc++'s std::string at -O3 (GCC bug 105329).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(m3q_warnings INTERFACE -Wno-restrict)
endif()
