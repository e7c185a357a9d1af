# Installs the build into a fresh staging directory, as a packager would with
# DESTDIR, and checks that every file a desktop installation needs is there.
# Arguments: BUILD_DIR, STAGE.
file(REMOVE_RECURSE "${STAGE}")
set(ENV{DESTDIR} "${STAGE}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix /usr
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${result}")
endif()

set(id org.pellomira.Pellomira)
set(expected
    usr/bin/pellomira
    usr/share/applications/${id}.desktop
    usr/share/metainfo/${id}.metainfo.xml
    usr/share/man/man1/pellomira.1.gz
    usr/share/doc/pellomira/copyright
    usr/share/doc/pellomira/changelog.gz
    usr/share/doc/pellomira/examples/pellomira-track.slurm
    usr/share/icons/hicolor/scalable/apps/${id}.svg)
foreach(size 16 24 32 48 64 128 256)
    list(APPEND expected usr/share/icons/hicolor/${size}x${size}/apps/${id}.png)
endforeach()
foreach(path IN LISTS expected)
    if(NOT EXISTS "${STAGE}/${path}")
        message(FATAL_ERROR "not installed: ${path}")
    endif()
endforeach()
if(NOT IS_DIRECTORY "${STAGE}/usr" OR EXISTS "${STAGE}/usr/local")
    message(FATAL_ERROR "installed outside the prefix")
endif()

# The desktop entry names the installed program, which takes a file, its icon,
# and the class its windows have (after the program's name).
file(READ "${STAGE}/usr/share/applications/${id}.desktop" entry)
foreach(line "Exec=pellomira %f" "Icon=${id}" "StartupWMClass=pellomira")
    string(FIND "${entry}" "${line}\n" found)
    if(found EQUAL -1)
        message(FATAL_ERROR "the desktop entry lacks ${line}")
    endif()
endforeach()
