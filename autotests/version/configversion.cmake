# cmake -DVERSION_FILE=<Package>ConfigVersion.cmake -DPACKAGE_FIND_VERSION=<x.y[.z]> -P configversion.cmake
# prints what find_package() would learn from the version file: its version and whether it
# accepts the version asked for.
string(REPLACE "." ";" numbers "${PACKAGE_FIND_VERSION}")
list(LENGTH numbers PACKAGE_FIND_VERSION_COUNT)
list(APPEND numbers 0 0 0)
list(GET numbers 0 PACKAGE_FIND_VERSION_MAJOR)
list(GET numbers 1 PACKAGE_FIND_VERSION_MINOR)
list(GET numbers 2 PACKAGE_FIND_VERSION_PATCH)
set(PACKAGE_FIND_VERSION_TWEAK 0)
include(${VERSION_FILE})
if(PACKAGE_VERSION_COMPATIBLE AND NOT PACKAGE_VERSION_UNSUITABLE)
    set(verdict compatible)
else()
    set(verdict incompatible)
endif()
message("${PACKAGE_VERSION} ${verdict}")
