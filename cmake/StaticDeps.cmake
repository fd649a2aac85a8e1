# Libraries the program links into itself instead of loading them as it
# starts: every shared library is one more file for the loader to map and
# relocate before main, and together they were a measurable part of the time
# to the first frame. The archives come with the same Debian -dev packages as
# the shared libraries; SDL2 and the libraries it loads stay shared (the
# distribution's SDL2 is only shipped so), as do the ones loaded late
# (platform/LateLibrary.h).
pkg_check_modules(VELOTAK_STATIC_FREETYPE REQUIRED freetype2)
pkg_check_modules(VELOTAK_STATIC_PNG REQUIRED libpng)

# velotak_static(<name> <archive> [INCLUDES dirs...] [DEPS items...]):
# the imported target velotak::<name> for lib<archive>.a. Each archive's path
# is kept in the global property VELOTAK_LINKED_ARCHIVES, whose symbols the
# program keeps to itself (app/CMakeLists.txt).
function(velotak_static name archive)
  cmake_parse_arguments(ARG "" "" "INCLUDES;DEPS" ${ARGN})
  find_library(VELOTAK_STATIC_${name}_FILE NAMES lib${archive}.a REQUIRED)
  set_property(GLOBAL APPEND PROPERTY VELOTAK_LINKED_ARCHIVES ${VELOTAK_STATIC_${name}_FILE})
  add_library(velotak::${name} STATIC IMPORTED GLOBAL)
  set_target_properties(velotak::${name} PROPERTIES IMPORTED_LOCATION ${VELOTAK_STATIC_${name}_FILE})
  if(ARG_INCLUDES)
    set_target_properties(velotak::${name} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${ARG_INCLUDES}")
  endif()
  if(ARG_DEPS)
    set_target_properties(velotak::${name} PROPERTIES INTERFACE_LINK_LIBRARIES "${ARG_DEPS}")
  endif()
endfunction()

velotak_static(z z)
velotak_static(png png16 INCLUDES ${VELOTAK_STATIC_PNG_INCLUDE_DIRS} DEPS velotak::z m)
velotak_static(jpeg jpeg)
velotak_static(brotlicommon brotlicommon)
velotak_static(brotlidec brotlidec DEPS velotak::brotlicommon)
velotak_static(freetype freetype INCLUDES ${VELOTAK_STATIC_FREETYPE_INCLUDE_DIRS}
               DEPS velotak::png velotak::z velotak::brotlidec m)
velotak_static(lzma lzma DEPS Threads::Threads)
velotak_static(bz2 bz2)
# The skin archives' reader. Only its 7z format is registered, so only that
# format's objects and the decoders they call come in: none of the XML,
# ICU, ACL or other compressors the shared library is linked with.
velotak_static(archive archive DEPS velotak::lzma velotak::bz2 velotak::z)
velotak_static(sqlite3 sqlite3 DEPS m Threads::Threads ${CMAKE_DL_LIBS})
velotak_static(sodium sodium DEPS Threads::Threads)

# The C++ runtime's archives, which an optimised program links in
# (app/CMakeLists.txt); the sanitizer builds load it as a library.
if(NOT VELOTAK_SANITIZE)
  foreach(runtime libstdc++.a libgcc.a libgcc_eh.a)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${runtime}
                    OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(IS_ABSOLUTE "${path}" AND EXISTS "${path}")
      set_property(GLOBAL APPEND PROPERTY VELOTAK_LINKED_ARCHIVES ${path})
    endif()
  endforeach()
endif()
