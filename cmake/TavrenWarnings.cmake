# One interface target carries our warning and sanitizer flags; third-party code never sees it.
add_library(tavren_warnings INTERFACE)
target_compile_options(tavren_warnings INTERFACE -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)

if(TAVREN_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
endif()
