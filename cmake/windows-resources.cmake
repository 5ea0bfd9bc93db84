# Windows resources for a program: the icon Explorer shows, a version resource
# (company, product, description, version, copyright: what Explorer's
# properties show and AppLocker's publisher rules name) and the application
# manifest (Windows 10/11, long paths, per-monitor DPI awareness as Qt expects).
# brinmoor_windows_resources(<target> "<description>")
function(brinmoor_windows_resources target description)
  if(NOT WIN32)
    return()
  endif()
  set(BRINMOOR_DESCRIPTION "${description}")
  set(BRINMOOR_INTERNAL_NAME "${target}")
  set(BRINMOOR_ICON "${PROJECT_SOURCE_DIR}/lib/resources/brinmoor.ico")
  set(BRINMOOR_MANIFEST "${CMAKE_CURRENT_BINARY_DIR}/${target}.manifest")
  set(BRINMOOR_VERSION_QUAD "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")
  set(BRINMOOR_VERSION_COMMAS "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")
  configure_file(${PROJECT_SOURCE_DIR}/cmake/windows.manifest.in ${BRINMOOR_MANIFEST} @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/windows-resources.rc.in
                 ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc @ONLY)
  target_sources(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
  # The manifest is ours: the linker must not add one of its own.
  if(MSVC)
    target_link_options(${target} PRIVATE /MANIFEST:NO)
  endif()
endfunction()
