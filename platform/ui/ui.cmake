# Libraries of the window and drawing layer (included by platform/CMakeLists.txt).
pkg_check_modules(OSTREL_FREETYPE REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(OSTREL_SDL2 REQUIRED IMPORTED_TARGET sdl2)
pkg_check_modules(OSTREL_PNG REQUIRED IMPORTED_TARGET libpng)
target_link_libraries(platform_ui PUBLIC PkgConfig::OSTREL_FREETYPE PkgConfig::OSTREL_SDL2
                      PkgConfig::OSTREL_PNG)
