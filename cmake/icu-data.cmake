# ICU's data library for the Windows programs with only the converters and
# their alias table (scripts/icu-data-windows.sh), in icu-data/ of the build
# folder. Sets BRINMOOR_ICU_DATA_DIR; windows-runtime.cmake puts that folder
# before the ICU prefix, whose DLL holds the whole data, so that the tests
# under wine and the package load this one.
set(brinmoor_icu_full_dll)
foreach(prefix IN LISTS BRINMOOR_WINDOWS_PREFIXES)
  file(GLOB brinmoor_found ${prefix}/bin/icudt[0-9]*.dll)
  list(APPEND brinmoor_icu_full_dll ${brinmoor_found})
endforeach()
list(LENGTH brinmoor_icu_full_dll brinmoor_count)
if(NOT brinmoor_count EQUAL 1)
  message(FATAL_ERROR "Expected one ICU data DLL in BRINMOOR_WINDOWS_PREFIXES, found: ${brinmoor_icu_full_dll}")
endif()
get_filename_component(brinmoor_icu_data_name ${brinmoor_icu_full_dll} NAME_WE)
string(REGEX REPLACE "^icudt" "" brinmoor_icu_major ${brinmoor_icu_data_name})

# Debian's libicudata of the same major version holds the same data.
find_file(BRINMOOR_NATIVE_ICU_DATA libicudata.so.${brinmoor_icu_major}
  PATHS /usr/lib/${CMAKE_HOST_SYSTEM_PROCESSOR}-linux-gnu /usr/lib
  NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT BRINMOOR_NATIVE_ICU_DATA)
  message(FATAL_ERROR "libicudata.so.${brinmoor_icu_major} (Debian's libicu${brinmoor_icu_major}) "
                      "is needed to make the Windows ICU data library")
endif()

set(BRINMOOR_ICU_DATA_DIR ${CMAKE_BINARY_DIR}/icu-data)
set(brinmoor_icu_data_dll ${BRINMOOR_ICU_DATA_DIR}/${brinmoor_icu_data_name}.dll)
add_custom_command(OUTPUT ${brinmoor_icu_data_dll}
  COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/icu-data-windows.sh ${BRINMOOR_NATIVE_ICU_DATA}
          ${brinmoor_icu_data_dll} ${CMAKE_BINARY_DIR}/icu-data-work ${CMAKE_CXX_COMPILER}
  DEPENDS ${PROJECT_SOURCE_DIR}/scripts/icu-data-windows.sh ${BRINMOOR_NATIVE_ICU_DATA}
  COMMENT "ICU data library with the converters only"
  VERBATIM)
add_custom_target(icu_data ALL DEPENDS ${brinmoor_icu_data_dll})
