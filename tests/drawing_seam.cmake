# The drawing seam: only the units named here include cairo, pango, HarfBuzz or GTK headers.
# Everything else draws through the render context and reaches the display through the window
# layer. Run by ctest as a script (no program to build):
#   cmake -DKESTO_SOURCE_DIR=<checkout> -P tests/drawing_seam.cmake
# It reads every `#include <…>` and `#include "…"` of production code: the files of each top folder
# with a CMakeLists.txt, except tests/ and bench/, which may include anything.
# With -DKESTO_SEAM_SELF_TEST=ON it checks itself on a small tree of its own instead.

cmake_minimum_required(VERSION 3.25)

# Header families: the pattern of the included path.
set(seam_families cairo pango harfbuzz gtk)
set(seam_header_cairo "^cairo[-./]")
set(seam_header_pango "^pango/")
set(seam_header_harfbuzz "^(harfbuzz/)?hb[-.]")
set(seam_header_gtk "^(gtk|gdk|gdkx)[./]")

# The units allowed each family, as path prefixes: a folder ends with "/", a unit's stem covers its
# header and its sources.
set(seam_allowed_cairo
  platform/window/              # backing surfaces
  platform/gtk/                 # the GTK backend presents them
  platform/image_codec          # decoded pictures are cairo surfaces
  ui/draw_target                # the render objects and the render context
  ui/gdi_bitmap
  ui/render_gdiplus
  ui/render_context_gdiplus
  ui/text_shaper                # the text engine and the shaping of single runs
  ui/text_services
  browser/                      # the embedded browser paints into a picture
  resources/art/)               # draws the pictures at build time
set(seam_allowed_pango
  ui/render_context_gdiplus
  ui/text_shaper
  ui/text_services)
set(seam_allowed_harfbuzz
  ui/text_shaper)
set(seam_allowed_gtk
  platform/gtk/
  browser/)

set(seam_unchecked tests bench)

# Appends to `out` one line per include of a family outside its allowed units under `root`.
function(seam_scan root out)
  set(found)
  file(GLOB tops LIST_DIRECTORIES true RELATIVE ${root} ${root}/*)
  foreach(top IN LISTS tops)
    if(NOT IS_DIRECTORY ${root}/${top} OR NOT EXISTS ${root}/${top}/CMakeLists.txt OR top IN_LIST seam_unchecked)
      continue()
    endif()
    file(GLOB_RECURSE sources RELATIVE ${root}
         ${root}/${top}/*.h ${root}/${top}/*.hpp ${root}/${top}/*.c ${root}/${top}/*.cc ${root}/${top}/*.cpp)
    foreach(source IN LISTS sources)
      file(STRINGS ${root}/${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
      foreach(include IN LISTS includes)
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]*)[>\"].*$" "\\1" header "${include}")
        foreach(family IN LISTS seam_families)
          if(NOT header MATCHES "${seam_header_${family}}")
            continue()
          endif()
          set(allowed FALSE)
          foreach(prefix IN LISTS seam_allowed_${family})
            string(FIND "${source}" "${prefix}" at)
            if(at EQUAL 0)
              set(allowed TRUE)
            endif()
          endforeach()
          if(NOT allowed)
            list(APPEND found "${source} -> <${header}> (${family})")
          endif()
        endforeach()
      endforeach()
    endforeach()
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

if(KESTO_SEAM_SELF_TEST)
  # A tree where each family leaks once, beside the same includes in allowed units and a header
  # that only looks like one (gdk-pixbuf is no part of GTK).
  set(tree ${CMAKE_CURRENT_BINARY_DIR}/drawing_seam_self_test)
  file(REMOVE_RECURSE ${tree})
  foreach(folder ui platform tests)
    file(WRITE ${tree}/${folder}/CMakeLists.txt "")
  endforeach()
  file(WRITE ${tree}/ui/window_input.cpp "#include <cairo.h>\n#include \"ui/window.h\"\n")
  file(WRITE ${tree}/ui/skin_registry.cpp "  #  include <pango/pango.h>\n")
  file(WRITE ${tree}/ui/render_context_gdiplus.cpp "#include <hb.h>\n#include <pango/pangocairo.h>\n")
  file(WRITE ${tree}/platform/start.cpp "#include <gtk/gtk.h>\n#include <gdk-pixbuf/gdk-pixbuf.h>\n")
  file(WRITE ${tree}/platform/gtk/backend.cpp "#include <gtk/gtk.h>\n#include <gdk/gdkx.h>\n#include <cairo.h>\n")
  file(WRITE ${tree}/ui/text_shaper.cpp "#include <hb-ot.h>\n#include <pango/pango.h>\n#include <cairo.h>\n")
  file(WRITE ${tree}/tests/shots.cpp "#include <gtk/gtk.h>\n")
  seam_scan(${tree} found)
  set(expected
    "platform/start.cpp -> <gtk/gtk.h> (gtk)"
    "ui/render_context_gdiplus.cpp -> <hb.h> (harfbuzz)"
    "ui/skin_registry.cpp -> <pango/pango.h> (pango)"
    "ui/window_input.cpp -> <cairo.h> (cairo)")
  list(SORT found)
  if(NOT found STREQUAL expected)
    list(JOIN found "\n  " got)
    message(FATAL_ERROR "Drawing seam self-test: found\n  ${got}")
  endif()
  file(REMOVE_RECURSE ${tree})
  message(STATUS "Drawing seam self-test passed")
  return()
endif()

if(NOT KESTO_SOURCE_DIR)
  message(FATAL_ERROR "KESTO_SOURCE_DIR is not set")
endif()
seam_scan(${KESTO_SOURCE_DIR} found)
if(found)
  list(JOIN found "\n  " text)
  message(FATAL_ERROR "Drawing seam: these include a drawing or GTK header outside the units "
                      "tests/drawing_seam.cmake allows:\n  ${text}")
endif()
message(STATUS "Drawing seam holds")
