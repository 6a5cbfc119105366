# One interface target carries our warning flags; third-party code never sees them.
option(TAVREN_WERROR "Treat warnings in our code as errors (the test build turns this on)" OFF)

add_library(tavren_warnings INTERFACE)
target_compile_options(tavren_warnings INTERFACE
    -Wall -Wextra -Wpedantic -Wno-missing-field-initializers
    -Wshadow -Wnon-virtual-dtor -Wold-style-cast -Wuseless-cast -Wnull-dereference
    -Wdouble-promotion -Wformat=2 -Wimplicit-fallthrough)
if(TAVREN_WERROR)
    target_compile_options(tavren_warnings INTERFACE -Werror)
endif()

# The sanitizer flags are not on that target: add_compile_options puts them on every target made
# after this point, whisper.cpp (TavrenWhisper, next) included.
if(TAVREN_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                        -fno-sanitize-recover=all)
    add_link_options(-fsanitize=address,undefined)
endif()
