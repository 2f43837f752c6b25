# What `cmake --install build/<preset> --prefix DIR` puts into DIR (Windows
# presets), for an administrator or an integrator:
#   bin/       the five libraries without their debug sections, each with its
#              debug information beside it (<library>.debug, which the
#              library's debug link names and checks by its CRC)
#   include/   the public C headers, the IDL of both type libraries and the
#              setting names for scripts ("APIConst.inc")
#   lib/       import libraries of the plain-C exports (Api, Pellacor,
#              Tavisheen) and the two type libraries
#   examples/  the example script

# Installs a library, then splits it: the debug information into
# <library>.debug beside it, the library itself stripped, with a debug link.
function(vm_install_library target)
  install(PROGRAMS $<TARGET_FILE:${target}> DESTINATION bin)
  set(dll "\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/$<TARGET_FILE_NAME:${target}>")
  install(CODE "
    execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --only-keep-debug \"${dll}\" \"${dll}.debug\"
                    COMMAND_ERROR_IS_FATAL ANY)
    execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --strip-all \"--add-gnu-debuglink=${dll}.debug\" \"${dll}\"
                    COMMAND_ERROR_IS_FATAL ANY)")
endfunction()

# An import library <name>.lib from a library's .def file, for C clients
# (MinGW links it as -l<name>). The 32-bit exports are stdcall under
# undecorated names: the client's symbols keep "@bytes" (Init@4), the
# imported names drop it (--kill-at).
function(vm_import_library target def)
  file(STRINGS ${def} lines)
  set(text "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]*([A-Za-z_][A-Za-z0-9_]*)[ \t]*=[ \t]*([A-Za-z_][A-Za-z0-9_]*@[0-9]+)[ \t]+(@[0-9]+)")
      if(CMAKE_SIZEOF_VOID_P EQUAL 4)
        string(APPEND text "  ${CMAKE_MATCH_2} ${CMAKE_MATCH_3}\n")
      else()
        string(APPEND text "  ${CMAKE_MATCH_1} ${CMAKE_MATCH_3}\n")
      endif()
    elseif(line MATCHES "^[ \t]*([A-Za-z_][A-Za-z0-9_]*)[ \t]+(@[0-9]+)")
      string(APPEND text "  ${CMAKE_MATCH_1} ${CMAKE_MATCH_2}\n")
    endif()
  endforeach()
  set(out ${PROJECT_BINARY_DIR}/import/${target})
  # Rewritten only when the exports change.
  file(WRITE ${out}.def.new "EXPORTS\n${text}")
  configure_file(${out}.def.new ${out}.def COPYONLY)
  add_custom_command(OUTPUT ${out}.lib
    COMMAND ${CMAKE_DLLTOOL} --kill-at --input-def ${out}.def --dllname ${target}.dll --output-lib ${out}.lib
    DEPENDS ${out}.def
    COMMENT "import library ${target}.lib"
    VERBATIM)
  add_custom_target(${target}_import ALL DEPENDS ${out}.lib)
  install(FILES ${out}.lib DESTINATION lib)
endfunction()

foreach(target Api VelmoraCOM Pellacor Tavisheen db_backend)
  vm_install_library(${target})
endforeach()
vm_import_library(Api ${PROJECT_SOURCE_DIR}/api/Api.def)
vm_import_library(Pellacor ${PROJECT_SOURCE_DIR}/installer/pellacor/Pellacor.def)
vm_import_library(Tavisheen ${PROJECT_SOURCE_DIR}/installer/tavisheen/Tavisheen.def)
install(FILES
  include/Api.h include/Pellacor.h include/Tavisheen.h include/TolumCOM.idl include/VelmoraCOM.idl
  api/sdk/APIConst.inc
  DESTINATION include)
install(FILES $<TARGET_PROPERTY:tolum_typelib,VM_TYPELIB> $<TARGET_PROPERTY:velmora_typelib,VM_TYPELIB> DESTINATION lib)
install(FILES api/example/walkthrough.vbs DESTINATION examples)
