# The version header: project(... VERSION ...) is the only place the version
# is written. Code includes "version/quorvel_version.h" after linking the
# INTERFACE target quorvel_version.
configure_file(${CMAKE_SOURCE_DIR}/cmake/version.h.in
               ${CMAKE_BINARY_DIR}/generated/version/quorvel_version.h @ONLY)
add_library(quorvel_version INTERFACE)
target_include_directories(quorvel_version INTERFACE ${CMAKE_BINARY_DIR}/generated)
