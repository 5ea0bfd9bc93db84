# Where a cross-built Windows program finds its DLLs: ICU's data library cut
# down to the converters (cmake/icu-data.cmake), first, the mingw-w64 runtime
# (libstdc++, libgcc_s_seh, libwinpthread, zlib) and the dependency prefixes.
# Sets BRINMOOR_WINDOWS_DLL_DIRS and writes them, one a line, to
# dll-dirs.txt in the build folder, for the packaging script.
execute_process(
  COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++-6.dll
  OUTPUT_VARIABLE brinmoor_libstdcxx OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(brinmoor_gcc_dlls "${brinmoor_libstdcxx}" DIRECTORY)
set(BRINMOOR_WINDOWS_DLL_DIRS ${brinmoor_gcc_dlls} /usr/${BRINMOOR_MINGW_TRIPLET}/lib)
# The core alone links no ICU.
if(NOT BRINMOOR_CORE_ONLY)
  include(${CMAKE_CURRENT_LIST_DIR}/icu-data.cmake)
  list(PREPEND BRINMOOR_WINDOWS_DLL_DIRS ${BRINMOOR_ICU_DATA_DIR})
endif()
foreach(prefix IN LISTS BRINMOOR_WINDOWS_PREFIXES)
  foreach(dir ${prefix}/bin ${prefix}/lib)
    file(GLOB brinmoor_dlls ${dir}/*.dll)
    if(brinmoor_dlls)
      list(APPEND BRINMOOR_WINDOWS_DLL_DIRS ${dir})
    endif()
  endforeach()
endforeach()
list(JOIN BRINMOOR_WINDOWS_DLL_DIRS "\n" brinmoor_dll_lines)
file(WRITE ${CMAKE_BINARY_DIR}/dll-dirs.txt "${brinmoor_dll_lines}\n")
