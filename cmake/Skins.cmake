# The skins: layouts and SVG drawings under skins/ become one zip archive per
# program (tools/skin/build_skin.py renders the drawings with rsvg-convert and
# writes the archive reproducibly), embedded as a GResource in a small static
# library skin_<program> whose function hands the program the archive bytes
# (skins/SkinZip.h).
# The skin tool needs only Python's standard library; the system's own
# interpreter is preferred over wrappers earlier on the PATH, which can cost a
# second per run.
find_program(QUELORA_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT QUELORA_PYTHON3)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(QUELORA_PYTHON3 ${Python3_EXECUTABLE})
endif()
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
find_program(GLIB_COMPILE_RESOURCES glib-compile-resources REQUIRED)

set(QUELORA_SKIN_DIR ${PROJECT_BINARY_DIR}/skins)

# quelora_skin(<program> <function>): skins/common and skins/<program> (the
# program's files win) become ${QUELORA_SKIN_DIR}/<program>.zip and the
# library skin_<program> with skins::<function>().
function(quelora_skin program function)
  set(tool ${PROJECT_SOURCE_DIR}/tools/skin/build_skin.py)
  set(sources ${PROJECT_SOURCE_DIR}/skins/common ${PROJECT_SOURCE_DIR}/skins/${program})
  file(GLOB_RECURSE inputs CONFIGURE_DEPENDS
       ${PROJECT_SOURCE_DIR}/skins/common/* ${PROJECT_SOURCE_DIR}/skins/${program}/*)

  set(zip ${QUELORA_SKIN_DIR}/${program}.zip)
  add_custom_command(OUTPUT ${zip}
    COMMAND ${QUELORA_PYTHON3} ${tool} --rsvg ${RSVG_CONVERT} --out ${zip} ${sources}
    DEPENDS ${inputs} ${tool}
    COMMENT "Building the ${program} skin"
    VERBATIM)

  set(SKIN_PROGRAM ${program})
  set(SKIN_FUNCTION ${function})
  set(manifest ${QUELORA_SKIN_DIR}/${program}.gresource.xml)
  file(CONFIGURE OUTPUT ${manifest} CONTENT [[
<?xml version="1.0" encoding="UTF-8"?>
<gresources>
  <gresource prefix="/quelora/@SKIN_PROGRAM@">
    <file alias="skin.zip">@SKIN_PROGRAM@.zip</file>
  </gresource>
</gresources>
]] @ONLY)

  set(resource ${QUELORA_SKIN_DIR}/${program}_resource.c)
  add_custom_command(OUTPUT ${resource}
    COMMAND ${GLIB_COMPILE_RESOURCES} --generate-source --c-name=quelora_skin_${program}
            --sourcedir=${QUELORA_SKIN_DIR} --target=${resource} ${manifest}
    DEPENDS ${manifest} ${zip}
    COMMENT "Embedding the ${program} skin"
    VERBATIM)

  set(wrapper ${QUELORA_SKIN_DIR}/${program}_SkinZip.cpp)
  configure_file(${PROJECT_SOURCE_DIR}/skins/SkinZip.cpp.in ${wrapper} @ONLY)
  set_source_files_properties(${wrapper} PROPERTIES COMPILE_OPTIONS "${QUELORA_WARNINGS}")

  add_library(skin_${program} STATIC ${resource} ${wrapper})
  target_include_directories(skin_${program} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(skin_${program} PUBLIC PkgConfig::GLIB)
endfunction()
