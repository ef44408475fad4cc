# The run directory finds its own libraries: every program and shared
# library the build puts there looks for the others in its own folder
# ($ORIGIN), never by the build folder's path. A copy of the folder (a
# portable installation, the package's /opt/vornlex) runs on the libraries
# it carries, and a build folder that is gone leaves no path behind to plant
# libraries in. Tests and benchmarks, outside the run directory, keep the
# build's path to it.

# Every program and shared library the build puts into the run directory.
function(vx_collect_run_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  set(found)
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "EXECUTABLE")
      get_target_property(where ${t} RUNTIME_OUTPUT_DIRECTORY)
    elseif(type STREQUAL "SHARED_LIBRARY" OR type STREQUAL "MODULE_LIBRARY")
      get_target_property(where ${t} LIBRARY_OUTPUT_DIRECTORY)
    else()
      continue()
    endif()
    if(where STREQUAL "${VX_RUN_DIR}")
      list(APPEND found ${t})
    endif()
  endforeach()
  foreach(sub ${subdirs})
    vx_collect_run_targets(${sub} sub_found)
    list(APPEND found ${sub_found})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

vx_collect_run_targets(${PROJECT_SOURCE_DIR} VX_RUN_TARGETS)
set_target_properties(${VX_RUN_TARGETS} PROPERTIES INSTALL_RPATH "$ORIGIN" BUILD_WITH_INSTALL_RPATH ON
                                                   INSTALL_RPATH_USE_LINK_PATH OFF)
