# The browser build (emcmake cmake ...): the program and the library for the page,
# with the page device only. The data files and the built-in fonts are made by the
# generators of a native build, which run on the build machine, so that build comes first.
set(KORVESTAN_HOST_BUILD "" CACHE PATH "The native build folder whose generators made the data files")
if(NOT EXISTS "${KORVESTAN_HOST_BUILD}/EGAVGA.BGI" OR NOT EXISTS "${KORVESTAN_HOST_BUILD}/generated/bitmap_fonts.cpp")
  message(FATAL_ERROR "KORVESTAN_HOST_BUILD must name a finished native build folder (make build)")
endif()
set(BITMAP_FONTS_CPP ${KORVESTAN_HOST_BUILD}/generated/bitmap_fonts.cpp)

add_subdirectory(platform)
add_subdirectory(program)

set(PAGE_SOURCE ${CMAKE_SOURCE_DIR}/web)
find_program(NODE_JS_EXECUTABLE NAMES nodejs node REQUIRED)
# The page's side of the page device: its modules, one idea each, joined into the one
# script that goes before the program's own code (web/bundle_page.mjs).
set(PAGE_SCRIPT_SOURCE ${CMAKE_SOURCE_DIR}/platform/devices/page/script)
file(GLOB PAGE_SCRIPT_MODULES CONFIGURE_DEPENDS ${PAGE_SCRIPT_SOURCE}/*.js)
set(PAGE_SCRIPT ${CMAKE_BINARY_DIR}/page_script.js)
add_custom_command(OUTPUT ${PAGE_SCRIPT}
  COMMAND ${NODE_JS_EXECUTABLE} ${PAGE_SOURCE}/bundle_page.mjs ${PAGE_SCRIPT_SOURCE}/start.js KorvestanPage ${PAGE_SCRIPT}
  DEPENDS ${PAGE_SCRIPT_MODULES} ${PAGE_SOURCE}/bundle_page.mjs
  COMMENT "Joining the page's script")
add_custom_target(korvestan_page_script DEPENDS ${PAGE_SCRIPT})
add_dependencies(korvestan korvestan_page_script)
set(PAGE_FILES_SCRIPT ${CMAKE_SOURCE_DIR}/platform/devices/page/page_files.js)
# The site alone, away from the build's own files, so that the folder can be copied
# as it is to a static host. Its files are gathered first under their own names, then
# the site is made from them (web/make_site.mjs) with the names a host may cache for good.
set(PAGE_SITE ${CMAKE_BINARY_DIR}/site)
set(PAGE_STAGING ${CMAKE_BINARY_DIR}/site-files)
set_target_properties(korvestan PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PAGE_STAGING})
target_link_options(korvestan PRIVATE
  # getch awaits the page's next key: the program pauses inside the wait and resumes.
  -sASYNCIFY
  # Only the functions between main and that wait can pause, as the optimizer leaves
  # them (the rest inlined into them): the program is a third smaller, and every other
  # function runs without the cost of being able to pause. A function on that path that
  # the optimizer stops inlining must be named here; the page's tests fail at their
  # first key otherwise.
  -sASYNCIFY_ONLY=@${CMAKE_SOURCE_DIR}/platform/devices/page/key_wait_functions.json
  # exit ends the program for real, so that the page can say it has ended.
  -sEXIT_RUNTIME=1
  -sENVIRONMENT=web
  # The program comes whole in its one script (web/make_site.mjs puts the wasm and the
  # data files in it): the script compiles and starts it as it runs, and the start
  # screen is drawn in the page's next frame, with nothing more to fetch or to wait for.
  -sWASM_ASYNC_COMPILATION=0
  # Its few files are the page's own (page_files.js), with no general file system to
  # set up first.
  -sFILESYSTEM=0
  "SHELL:--js-library ${PAGE_FILES_SCRIPT}"
  # Memory grows as a drawing needs it: a drawing as large as the native program opens
  # (64 MiB) is read and replayed with room for it; the start costs the same 16 MB.
  -sINITIAL_MEMORY=16MB
  -sALLOW_MEMORY_GROWTH=1
  # The smaller of the two allocators: the program allocates little, and rarely.
  -sMALLOC=emmalloc
  # The page reads drawing files with the program's own reader.
  -sEXPORTED_FUNCTIONS=_main,_malloc,_free,_korvestan_page_read_drawing,_korvestan_page_codes_to_replay,_korvestan_page_shown_name
  # Under a careful host's Content-Security-Policy, which allows no eval.
  -sDYNAMIC_EXECUTION=0
  --pre-js ${PAGE_SCRIPT})
set_property(TARGET korvestan APPEND PROPERTY LINK_DEPENDS ${PAGE_SCRIPT} ${PAGE_FILES_SCRIPT}
  ${CMAKE_SOURCE_DIR}/platform/devices/page/key_wait_functions.json)

# The page and the files it fetches, beside the program, and the program's data files,
# which go into its script. The project's licence, the font's acknowledgement and the
# bitmap fonts' licences go with it, as on every other build.
set(PAGE_FILES
  ${KORVESTAN_HOST_BUILD}/EGAVGA.BGI
  ${KORVESTAN_HOST_BUILD}/TRIP.CHR
  ${PAGE_SOURCE}/index.html
  ${PAGE_SOURCE}/korvestan.css
  ${PAGE_SOURCE}/service_worker.js
  # The time-lapse's GIF encoder, from npm (web/package.json), with its licence in it.
  ${PAGE_SOURCE}/node_modules/omggif/omggif.js
  ${KORVESTAN_HOST_BUILD}/TRIP.CHR.txt
  ${KORVESTAN_HOST_BUILD}/FONT-LICENSES.txt
  ${CMAKE_SOURCE_DIR}/LICENSE)
set(PAGE_COPIES)
foreach(file ${PAGE_FILES})
  get_filename_component(name ${file} NAME)
  # Plain text on every host, which serves an unknown type as a download.
  if(name STREQUAL "LICENSE")
    set(name LICENSE.txt)
  endif()
  add_custom_command(OUTPUT ${PAGE_STAGING}/${name}
    COMMAND ${CMAKE_COMMAND} -E copy ${file} ${PAGE_STAGING}/${name}
    DEPENDS ${file})
  list(APPEND PAGE_COPIES ${PAGE_STAGING}/${name})
endforeach()
# The page's icons, drawn by the native build's icon maker from its start screen, as the
# desktop's are: the favicon and the installed app's; the maskable one is made of a
# 320-pixel one in the middle of a 512-pixel square.
set(PAGE_ICONS ${PAGE_STAGING}/korvestan-32.png ${PAGE_STAGING}/korvestan-192.png ${PAGE_STAGING}/korvestan-512.png)
set(PAGE_ICON_MAKER ${KORVESTAN_HOST_BUILD}/packaging/make_icon ${KORVESTAN_HOST_BUILD}/packaging/start-screen.png)
add_custom_command(OUTPUT ${PAGE_ICONS} ${PAGE_STAGING}/korvestan-maskable-inner.png
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PAGE_STAGING} ${CMAKE_BINARY_DIR}/maskable-icon
  COMMAND ${PAGE_ICON_MAKER} ${PAGE_STAGING} 400 400 240 80 32 192 512
  COMMAND ${PAGE_ICON_MAKER} ${CMAKE_BINARY_DIR}/maskable-icon 400 400 240 80 320
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_BINARY_DIR}/maskable-icon/korvestan-320.png
    ${PAGE_STAGING}/korvestan-maskable-inner.png
  DEPENDS ${KORVESTAN_HOST_BUILD}/packaging/start-screen.png)
list(APPEND PAGE_COPIES ${PAGE_ICONS} ${PAGE_STAGING}/korvestan-maskable-inner.png)
# The example drawings the native build wrote (examples/), which the page offers.
file(GLOB PAGE_EXAMPLES CONFIGURE_DEPENDS ${KORVESTAN_HOST_BUILD}/examples/*.korvestan)
foreach(file ${PAGE_EXAMPLES})
  get_filename_component(name ${file} NAME)
  add_custom_command(OUTPUT ${PAGE_STAGING}/examples/${name}
    COMMAND ${CMAKE_COMMAND} -E copy ${file} ${PAGE_STAGING}/examples/${name}
    DEPENDS ${file})
  list(APPEND PAGE_COPIES ${PAGE_STAGING}/examples/${name})
endforeach()

add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/site.stamp
  COMMAND ${NODE_JS_EXECUTABLE} ${PAGE_SOURCE}/make_site.mjs ${PAGE_STAGING} ${PAGE_SITE}
  COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_BINARY_DIR}/site.stamp
  DEPENDS ${PAGE_COPIES} korvestan ${PAGE_SOURCE}/make_site.mjs
  COMMENT "Making the site")
add_custom_target(korvestan_page ALL DEPENDS ${CMAKE_BINARY_DIR}/site.stamp)
