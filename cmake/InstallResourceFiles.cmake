# Runs at install time: installs every file of the build tree's resource folder
# (TAVREN_RESOURCE_SOURCE) into TAVREN_RESOURCE_DESTINATION (relative to the install prefix, or
# absolute), but the desktop entry, which goes to the applications folder, and the unfinished part
# of a model download. Only folders that receive a file are made: a folder left empty in the build
# (the model folder of a set-up that could not download the model) is not installed, since the
# manifest lists files only and the uninstall would never learn of it.
if(NOT IS_ABSOLUTE "${TAVREN_RESOURCE_DESTINATION}")
    set(TAVREN_RESOURCE_DESTINATION "${CMAKE_INSTALL_PREFIX}/${TAVREN_RESOURCE_DESTINATION}")
endif()
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${TAVREN_RESOURCE_SOURCE}"
    "${TAVREN_RESOURCE_SOURCE}/*")
list(SORT files)
foreach(file IN LISTS files)
    if(file STREQUAL "app.tavren.Tavren.desktop" OR file MATCHES "\\.part$")
        continue()
    endif()
    get_filename_component(folder "${file}" DIRECTORY)
    # file(INSTALL) puts DESTDIR in front and adds the file to the install manifest.
    file(INSTALL "${TAVREN_RESOURCE_SOURCE}/${file}"
        DESTINATION "${TAVREN_RESOURCE_DESTINATION}/${folder}")
endforeach()
