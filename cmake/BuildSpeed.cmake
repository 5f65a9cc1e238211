# What a clean build spends most of its time on is reading the same system
# headers (the C++ library, GTK with GLib, cairo and pango, GoogleTest) again
# for every source file, and compiling the same inline library code again in
# each. Two remedies, each an option:
#
# QUELORA_PCH: those headers precompiled once for each kind of target and
# shared by all targets of that kind (REUSE_FROM; they share their flags).
# QUELORA_UNITY: the sources of a target compiled a few at a time as one
# file. Names that a source keeps to itself (anonymous namespaces, statics)
# then meet those of the other sources in its batch: where two sources of a
# target keep the same name, one of them is compiled on its own (below).
# Quicker from clean, slower for a change to one file: scripts/test.sh and
# scripts/demo.sh turn it on.
# A compiler cache (ccache as the compiler launcher) already spares the
# repeated work, and runs the compiler anew for every source that uses a
# precompiled header: there the headers are not precompiled unless asked.
if(CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache")
  set(quelora_pch_default OFF)
else()
  set(quelora_pch_default ON)
endif()
option(QUELORA_PCH "Precompile the system headers" ${quelora_pch_default})
option(QUELORA_UNITY "Compile the sources of a target a few at a time as one" OFF)

set(CMAKE_UNITY_BUILD ${QUELORA_UNITY})
set(CMAKE_UNITY_BUILD_BATCH_SIZE 8)
if(QUELORA_UNITY)
  # A source included into a batch counts as a header for this warning: a
  # test fixture in an anonymous namespace would set it off.
  add_compile_options($<$<COMPILE_LANG_AND_ID:CXX,GNU>:-Wno-subobject-linkage>)
endif()

# Sources that keep a name of their own that another source of their target
# keeps too (project-relative).
set(quelora_unity_alone
  core/WriteLogFile.cpp core/ZipEntryWriter.cpp
  platform/KnownFolders.cpp platform/WinePaths.cpp
  uikit/ImageSet.cpp
  install/TrashDelete.cpp
  uninstall/Relocation.cpp
  ui/MainWndAcceleratorRows.cpp ui/MainWndAcceleratorUninstall.cpp ui/MainWndGameRows.cpp
  ui/MainWndLocalPlugins.cpp ui/MainWndNotify.cpp ui/MainWndPluginList.cpp ui/MainWndPluginRows.cpp
  ui/MainWndPluginUninstall.cpp
  tests/core/Md5Test.cpp tests/core/QrEncoderTest.cpp tests/core/UnzipHelperTest.cpp
  tests/e2e/E2eLoginTest.cpp tests/e2e/E2eNetworkReturnTest.cpp tests/e2e/E2ePluginDownloadTest.cpp
  tests/e2e/E2eStartupTest.cpp
  tests/e2ekill/E2ePackKillTest.cpp tests/e2ekill/E2ePluginKillTest.cpp
  tests/install/InstallRecordsTest.cpp tests/install/LauncherFilesTest.cpp tests/install/LocalPluginScanTest.cpp
  tests/install/PrefixRunTest.cpp
  tests/ui/MainWndListsTest.cpp tests/ui/MainWndPluginDownloadTest.cpp
  tests/uikit/InputTest.cpp tests/uikit/NativeCoverTest.cpp tests/uikit/RenderTest.cpp
  tests/uikit/TooltipTest.cpp
  tests/update/UpdaterWindowTest.cpp)

# The C++ library's headers that most of our sources include.
set(quelora_pch_std
  <algorithm> <atomic> <chrono> <condition_variable> <cstdint> <cstdio> <cstdlib> <cstring> <deque>
  <filesystem> <fstream> <functional> <map> <memory> <mutex> <optional> <set> <sstream> <string>
  <string_view> <thread> <unordered_map> <utility> <vector>)

# Each kind: its headers, and the libraries whose include folders and flags
# they are compiled with.
set(quelora_pch_std_headers ${quelora_pch_std})
set(quelora_pch_std_libs PkgConfig::GLIB)
set(quelora_pch_gtk_headers ${quelora_pch_std} <gtk/gtk.h>)
set(quelora_pch_gtk_libs PkgConfig::GTK)
set(quelora_pch_test_headers ${quelora_pch_std} <gtk/gtk.h> <gtest/gtest.h>)
set(quelora_pch_test_libs PkgConfig::GTK GTest::gtest)

# quelora_build_speed(<target> <kind>): <target> uses the precompiled headers
# of <kind> (std, gtk or test; see above), made once by a target pch_<kind>
# of their own, and its sources that keep clashing names are compiled alone.
# Called in the folder that made the target.
function(quelora_build_speed target kind)
  get_target_property(sources ${target} SOURCES)
  foreach(source ${sources})
    get_filename_component(source ${source} ABSOLUTE)
    file(RELATIVE_PATH path ${PROJECT_SOURCE_DIR} ${source})
    if(path IN_LIST quelora_unity_alone)
      set_source_files_properties(${source} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()

  if(NOT QUELORA_PCH)
    return()
  endif()
  set(anchor pch_${kind})
  if(NOT TARGET ${anchor})
    set(source ${PROJECT_BINARY_DIR}/pch/${kind}.cpp)
    file(CONFIGURE OUTPUT ${source} CONTENT "// The precompiled headers of the targets of kind ${kind}.\n")
    add_library(${anchor} OBJECT ${source})
    target_compile_options(${anchor} PRIVATE ${QUELORA_WARNINGS})
    target_link_libraries(${anchor} PRIVATE ${quelora_pch_${kind}_libs})
    target_precompile_headers(${anchor} PRIVATE ${quelora_pch_${kind}_headers})
  endif()
  # The headers' include folders and flags too (-pthread, which the C++
  # library's headers read), for a target that does not link them.
  foreach(lib ${quelora_pch_${kind}_libs})
    target_include_directories(${target} SYSTEM PRIVATE $<TARGET_PROPERTY:${lib},INTERFACE_INCLUDE_DIRECTORIES>)
    target_compile_options(${target} PRIVATE $<TARGET_PROPERTY:${lib},INTERFACE_COMPILE_OPTIONS>)
  endforeach()
  target_precompile_headers(${target} REUSE_FROM ${anchor})
endfunction()
