# Libraries of the window and drawing layer (included by platform/CMakeLists.txt).
pkg_check_modules(OSTREL_FREETYPE REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(OSTREL_SDL2 REQUIRED IMPORTED_TARGET sdl2)
pkg_check_modules(OSTREL_PNG REQUIRED IMPORTED_TARGET libpng)
# SDL2 is opened at run time when a display or the buzzer asks for it
# (sdlapi.cpp): only its headers are used here, so that a headless panel
# does not load it.
target_include_directories(platform_ui SYSTEM PRIVATE ${OSTREL_SDL2_INCLUDE_DIRS})
target_compile_options(platform_ui PRIVATE ${OSTREL_SDL2_CFLAGS_OTHER})
target_link_libraries(platform_ui PUBLIC PkgConfig::OSTREL_FREETYPE PkgConfig::OSTREL_PNG ${CMAKE_DL_LIBS})
