# Warnings for the project's own targets only; third-party headers stay quiet.
function(brinmoor_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4)
    if(BRINMOOR_WERROR)
      target_compile_options(${target} PRIVATE /WX)
    endif()
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
    if(BRINMOOR_WERROR)
      target_compile_options(${target} PRIVATE -Werror)
    endif()
  endif()
endfunction()

# MSVC reads a source file without a byte order mark in the ANSI code page;
# ours are UTF-8 and hold Japanese texts, which would turn into mojibake.
if(MSVC)
  add_compile_options(/utf-8)
endif()
