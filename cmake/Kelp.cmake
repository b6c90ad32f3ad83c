# Helpers for the per-folder libraries, tests and benchmarks.

# The script engine's headers only: the JavaScript check loads the engine itself the first
# time a script is checked (a couple of megabytes of every editor's memory otherwise).
add_library(kelp_jsc_headers INTERFACE)
target_include_directories(kelp_jsc_headers SYSTEM INTERFACE ${JSC_INCLUDE_DIRS})

set(KELP_EXTERNAL_LIBS
  Qt6::Core Qt6::Gui Qt6::Widgets Qt6::Network Qt6::DBus Qt6::PrintSupport Qt6::Svg
  Qt6::Pdf Qt6::PdfWidgets
  PkgConfig::LIBXML2 PkgConfig::ONIG PkgConfig::ICU PkgConfig::UCHARDET PkgConfig::SQLITE3
  PkgConfig::ENCHANT kelp_jsc_headers PkgConfig::GIO)
# Only the web views' folder (src/web) uses the web engine: the program loads it as a
# module when a page is first shown, and never links the engine itself.
set(KELP_WEB_FOLDER web)
set(KELP_WEB_LIBS Qt6::WebEngineCore Qt6::WebEngineWidgets)

# One precompiled header of the Qt and standard headers that nearly every file
# includes, shared by all our libraries and tests (they build with the same flags).
function(kelp_add_precompiled_header)
  file(WRITE ${CMAKE_BINARY_DIR}/kelp_pch.cpp "int kelpPrecompiledHeaderAnchor;\n")
  add_library(kelp_pch STATIC ${CMAKE_BINARY_DIR}/kelp_pch.cpp)
  # Same libraries as every folder, so the same flags (-pthread, -D_REENTRANT ...).
  target_link_libraries(kelp_pch PUBLIC ${KELP_EXTERNAL_LIBS})
  list(TRANSFORM KELP_PCH_HEADERS PREPEND "<" OUTPUT_VARIABLE headers)
  list(TRANSFORM headers APPEND ">")
  target_precompile_headers(kelp_pch PRIVATE ${headers})
endfunction()

# Without the precompiled header (developer trees that share a compiler cache)
# the same headers are included into every file, so that both builds see the
# same declarations.
set(KELP_PCH_HEADERS QtCore/QtCore QtGui/QtGui QtWidgets/QtWidgets algorithm functional memory optional vector)
function(kelp_use_precompiled_header target)
  # The web views' library builds position-independent, which the shared header was not.
  if(KELP_USE_PCH AND NOT target STREQUAL "kelp_${KELP_WEB_FOLDER}")
    target_precompile_headers(${target} REUSE_FROM kelp_pch)
  else()
    foreach(header IN LISTS KELP_PCH_HEADERS)
      target_compile_options(${target} PRIVATE "SHELL:-include ${header}")
    endforeach()
  endif()
endfunction()

function(kelp_add_folder_library folder)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/src/${folder}/*.cpp
    ${CMAKE_SOURCE_DIR}/src/${folder}/*.h
    ${CMAKE_SOURCE_DIR}/src/${folder}/*.qrc)
  if(NOT folder IN_LIST KELP_FOLDERS)
    set(sources)
  endif()
  if(NOT sources)
    # An empty folder still gets a library so that linking stays uniform.
    set(stub ${CMAKE_BINARY_DIR}/empty_${folder}.cpp)
    file(WRITE ${stub} "namespace { [[maybe_unused]] int kelpEmpty_${folder}; }\n")
    set(sources ${stub})
  endif()
  add_library(kelp_${folder} STATIC ${sources})
  # Make moc run again when a header appears: its depfile only knows the
  # headers it saw last time.
  set(headers ${sources})
  list(FILTER headers INCLUDE REGEX "\\.h$")
  if(headers)
    set_property(TARGET kelp_${folder} PROPERTY AUTOGEN_TARGET_DEPENDS ${headers})
  endif()
  target_include_directories(kelp_${folder} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  kelp_use_precompiled_header(kelp_${folder})
  target_link_libraries(kelp_${folder} PUBLIC ${KELP_EXTERNAL_LIBS})
  if(folder STREQUAL KELP_WEB_FOLDER)
    # Linked into a module as well as into the tests.
    set_property(TARGET kelp_${folder} PROPERTY POSITION_INDEPENDENT_CODE ON)
    target_link_libraries(kelp_${folder} PUBLIC ${KELP_WEB_LIBS})
  endif()
endfunction()

# Each folder's library links the libraries of every layer below its own
# (KELP_LAYERS, bottom to top), never one beside or above it. kelp_program stands
# for the program the executable links (every folder but the web views, which it
# loads as a module); kelp_all for the whole program with the web views linked in,
# for the tests and the benchmarks.
function(kelp_link_layers)
  set(below)
  set(everything)
  foreach(layer IN LISTS KELP_LAYERS)
    string(REPLACE " " ";" layer_folders "${layer}")
    set(this_layer)
    foreach(folder IN LISTS layer_folders)
      # The web views' library takes what it uses from the program that loads it:
      # linked with copies of the folders below, the module would have its own
      # settings, notifications and documents.
      if(below AND NOT folder STREQUAL KELP_WEB_FOLDER)
        target_link_libraries(kelp_${folder} PUBLIC ${below})
      endif()
      list(APPEND this_layer kelp_${folder})
    endforeach()
    list(APPEND below ${this_layer})
    list(APPEND everything ${this_layer})
  endforeach()
  # Listed top first so that a static library comes before those it uses.
  list(REVERSE everything)
  set(program ${everything})
  list(REMOVE_ITEM program kelp_${KELP_WEB_FOLDER})
  add_library(kelp_program INTERFACE)
  target_link_libraries(kelp_program INTERFACE ${program} ${KELP_EXTERNAL_LIBS})
  add_library(kelp_all INTERFACE)
  target_link_libraries(kelp_all INTERFACE kelp_${KELP_WEB_FOLDER} ${program} ${KELP_EXTERNAL_LIBS} ${KELP_WEB_LIBS})
  set(KELP_PROGRAM_LIBRARIES ${program} PARENT_SCOPE)
endfunction()

# The web views' module (kelp-web.so) and what the executable gives it: the module
# holds src/web only and takes everything else from the program that loads it, so
# the executable keeps and exports exactly the symbols of ours the module uses
# (found with nm when both are built; the list changes only when that set does).
function(kelp_add_web_module executable)
  set(folder ${KELP_WEB_FOLDER})
  set(anchor ${CMAKE_BINARY_DIR}/kelp_web_module.cpp)
  file(WRITE ${anchor} "// The module is src/web, linked whole.\n")
  add_library(kelp-web MODULE ${anchor})
  set_target_properties(kelp-web PROPERTIES PREFIX "" OUTPUT_NAME kelp-web)
  target_link_libraries(kelp-web PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,kelp_${folder}>")
  install(TARGETS kelp-web LIBRARY DESTINATION lib/kelp-studio)

  set(exports ${CMAKE_BINARY_DIR}/kelp-web-exports.list)
  set(keep ${CMAKE_BINARY_DIR}/kelp-web-keep.rsp)
  set(archives)
  foreach(library IN LISTS KELP_PROGRAM_LIBRARIES)
    list(APPEND archives $<TARGET_FILE:${library}>)
  endforeach()
  add_custom_command(OUTPUT ${exports} ${keep}
    COMMAND sh ${CMAKE_SOURCE_DIR}/cmake/web-module-exports.sh ${CMAKE_NM} ${exports} ${keep}
            $<TARGET_FILE:kelp_${folder}> ${archives}
    DEPENDS kelp_${folder} ${KELP_PROGRAM_LIBRARIES} ${CMAKE_SOURCE_DIR}/cmake/web-module-exports.sh
    COMMENT "Listing what the program gives the web views' module")
  add_custom_target(kelp_web_exports DEPENDS ${exports} ${keep})
  add_dependencies(${executable} kelp_web_exports)
  target_link_options(${executable} PRIVATE "LINKER:--dynamic-list=${exports}" "LINKER:@${keep}")
  set_property(TARGET ${executable} APPEND PROPERTY LINK_DEPENDS ${exports} ${keep})
  # The program finds the module beside itself; building one builds the other.
  add_dependencies(${executable} kelp-web)
endfunction()

# One test binary per folder of tests/.
function(kelp_add_folder_test folder)
  if(NOT folder IN_LIST KELP_FOLDERS)
    return()
  endif()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${folder}/*.cpp ${CMAKE_SOURCE_DIR}/tests/${folder}/*.h)
  if(NOT sources)
    return()
  endif()
  add_executable(test_${folder} ${sources} ${CMAKE_SOURCE_DIR}/tests/TestMain.cpp)
  target_include_directories(test_${folder} PRIVATE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(test_${folder} PRIVATE kelp_all GTest::gtest GTest::gmock Qt6::Test)
  kelp_use_precompiled_header(test_${folder})
  if(TARGET kelp-php-run)
    add_dependencies(test_${folder} kelp-php-run)
  endif()
  add_test(NAME ${folder} COMMAND test_${folder})
  set_tests_properties(${folder} PROPERTIES
    TIMEOUT 900
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QTWEBENGINE_DISABLE_SANDBOX=1;KELP_STUDIO_RESOURCES=${CMAKE_SOURCE_DIR}/resources;QTWEBENGINE_CHROMIUM_FLAGS=--no-sandbox --disable-gpu")
endfunction()
