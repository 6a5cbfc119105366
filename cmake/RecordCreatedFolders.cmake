# Runs at install time, before the files are copied: appends each folder of
# TAVREN_INSTALL_FOLDERS (relative to the install prefix, or absolute) that does not exist yet,
# and each missing folder above it, to the file TAVREN_CREATED_FOLDERS_RECORD. So does the folder
# that scripts/register-desktop-entry.sh made for the desktop entry this install replaces
# (TAVREN_DESKTOP_ENTRY, whose X-Tavren-Made-Folder line names it): the installed entry no longer
# names it, and scripts/run.sh registers before the user installs into ~/.local.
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

if(IS_ABSOLUTE "${TAVREN_DESKTOP_ENTRY}")
    set(entry "$ENV{DESTDIR}${TAVREN_DESKTOP_ENTRY}")
else()
    set(entry "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${TAVREN_DESKTOP_ENTRY}")
endif()
if(EXISTS "${entry}")
    file(STRINGS "${entry}" made REGEX "^X-Tavren-Made-Folder=/" LIMIT_COUNT 1)
    if(made)
        string(REGEX REPLACE "^X-Tavren-Made-Folder=" "" made "${made}")
        file(APPEND "${TAVREN_CREATED_FOLDERS_RECORD}" "${made}\n")
    endif()
endif()
