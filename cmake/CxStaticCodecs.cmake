# FreeType (with its brotli), libpng, libjpeg and zlib from their static
# archives, for every program of a plain native build: each shared one is
# opened, mapped and relocated at every start of the player, whether or not
# the applet draws text or loads a picture, and together they cost as much as
# the rest of an empty applet's start. The libraries are the same, called
# the same way; an update of one needs the player built again.
# Defines the imported targets the find modules would, before they run (they
# keep a target that exists). Nothing is defined when an archive is missing:
# the find modules then take the shared libraries.
set(cx_codec_archives freetype png16 jpeg z brotlidec brotlicommon)
set(cx_codecs_found TRUE)
foreach(lib IN LISTS cx_codec_archives)
  find_library(CX_STATIC_${lib} NAMES lib${lib}.a)
  if(NOT CX_STATIC_${lib})
    set(cx_codecs_found FALSE)
  endif()
endforeach()
find_path(CX_FREETYPE_INCLUDE_DIR ft2build.h PATH_SUFFIXES freetype2)
find_path(CX_PNG_INCLUDE_DIR png.h)
find_path(CX_JPEG_INCLUDE_DIR jpeglib.h)
find_path(CX_ZLIB_INCLUDE_DIR zlib.h)
if(NOT (CX_FREETYPE_INCLUDE_DIR AND CX_PNG_INCLUDE_DIR AND CX_JPEG_INCLUDE_DIR AND CX_ZLIB_INCLUDE_DIR))
  set(cx_codecs_found FALSE)
endif()
if(cx_codecs_found AND NOT TARGET ZLIB::ZLIB)
  add_library(ZLIB::ZLIB STATIC IMPORTED GLOBAL)
  set_target_properties(ZLIB::ZLIB PROPERTIES IMPORTED_LOCATION ${CX_STATIC_z}
                        INTERFACE_INCLUDE_DIRECTORIES ${CX_ZLIB_INCLUDE_DIR})
  add_library(PNG::PNG STATIC IMPORTED GLOBAL)
  set_target_properties(PNG::PNG PROPERTIES IMPORTED_LOCATION ${CX_STATIC_png16}
                        INTERFACE_INCLUDE_DIRECTORIES ${CX_PNG_INCLUDE_DIR} INTERFACE_LINK_LIBRARIES "ZLIB::ZLIB;m")
  add_library(JPEG::JPEG STATIC IMPORTED GLOBAL)
  set_target_properties(JPEG::JPEG PROPERTIES IMPORTED_LOCATION ${CX_STATIC_jpeg}
                        INTERFACE_INCLUDE_DIRECTORIES ${CX_JPEG_INCLUDE_DIR})
  add_library(Freetype::Freetype STATIC IMPORTED GLOBAL)
  set_target_properties(Freetype::Freetype PROPERTIES IMPORTED_LOCATION ${CX_STATIC_freetype}
                        INTERFACE_INCLUDE_DIRECTORIES ${CX_FREETYPE_INCLUDE_DIR}
                        INTERFACE_LINK_LIBRARIES "PNG::PNG;ZLIB::ZLIB;${CX_STATIC_brotlidec};${CX_STATIC_brotlicommon};m")
  message(STATUS "FreeType, libpng, libjpeg and zlib: static archives")
endif()
