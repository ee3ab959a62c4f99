# Run by `cmake --install`: writes the two installed files whose contents
# name the prefix they are installed under, so that they hold for the prefix
# of this install (a --prefix given to `cmake --install` included) and are
# written below DESTDIR when one is set.
#   KESTRUNE_CONFIG_DIR, KESTRUNE_LIBDIR, KESTRUNE_INCLUDEDIR: the install
#     folders (relative to the prefix, or absolute);
#   KESTRUNE_VERSION: the version for kestrune.pc.
# An install folder as a file names it: an absolute one as it is, a relative
# one below `prefix`.
function(kestrune_place var dir prefix)
  if(IS_ABSOLUTE "${dir}")
    set(${var} "${dir}" PARENT_SCOPE)
  else()
    set(${var} "${prefix}/${dir}" PARENT_SCOPE)
  endif()
endfunction()

function(kestrune_write_installed file content)
  set(target "$ENV{DESTDIR}${file}")
  message(STATUS "Installing: ${target}")
  file(WRITE "${target}" "${content}")
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${target}")
  set(CMAKE_INSTALL_MANIFEST_FILES "${CMAKE_INSTALL_MANIFEST_FILES}" PARENT_SCOPE)
endfunction()

kestrune_place(config_dir "${KESTRUNE_CONFIG_DIR}" "${CMAKE_INSTALL_PREFIX}")
kestrune_place(lib_dir "${KESTRUNE_LIBDIR}" "${CMAKE_INSTALL_PREFIX}")
# kestrune.pc names the folders under the prefix through ${prefix}.
kestrune_place(pc_libdir "${KESTRUNE_LIBDIR}" "\${prefix}")
kestrune_place(pc_includedir "${KESTRUNE_INCLUDEDIR}" "\${prefix}")
kestrune_place(pc_configdir "${KESTRUNE_CONFIG_DIR}" "\${prefix}")

# The configuration reader takes a relative `dir` or `soundfont` name from
# the current folder, so the installed configuration names its instruments by
# where they are installed.
if(config_dir MATCHES "[ \t]")
  message(WARNING "The install folder ${config_dir} contains a blank; a configuration word cannot hold it, so "
                  "the installed kestrune.cfg will not find the instruments.")
endif()
kestrune_write_installed("${config_dir}/kestrune.cfg"
"# The instruments installed with Kestrune: the FreePats patches, and behind
# them the General MIDI SoundFont sf_GMbank.sf2 for every program and drum note
# they lack (see README.md beside this file).
dir ${config_dir}/freepats
source freepats.cfg
soundfont ${config_dir}/soundfonts/sf_GMbank.sf2 order=1
")

kestrune_write_installed("${lib_dir}/pkgconfig/kestrune.pc"
"prefix=${CMAKE_INSTALL_PREFIX}
libdir=${pc_libdir}
includedir=${pc_includedir}
pkgdatadir=${pc_configdir}
# The configuration of the bundled instruments (for -c).
config=\${pkgdatadir}/kestrune.cfg

Name: kestrune
Description: Software MIDI synthesizer library
Version: ${KESTRUNE_VERSION}
Libs: -L\${libdir} -lkestrune
Cflags: -I\${includedir}
")
