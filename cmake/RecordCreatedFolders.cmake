# Runs at install time, before the files are copied: appends each folder of
# TAVREN_INSTALL_FOLDERS (relative to the install prefix, or absolute) that does not exist yet,
# and each missing folder above it, to the file TAVREN_CREATED_FOLDERS_RECORD.
foreach(folder IN LISTS TAVREN_INSTALL_FOLDERS)
    if(IS_ABSOLUTE "${folder}")
        set(path "$ENV{DESTDIR}${folder}")
    else()
        set(path "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${folder}")
    endif()
    set(created)
    while(NOT EXISTS "${path}" AND NOT path STREQUAL "/")
        list(APPEND created "${path}")
        get_filename_component(path "${path}" DIRECTORY)
    endwhile()
    foreach(path IN LISTS created)
        file(APPEND "${TAVREN_CREATED_FOLDERS_RECORD}" "${path}\n")
    endforeach()
endforeach()
