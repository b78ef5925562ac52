# Read by CPack before it makes each package. A Debian package needs its
# Depends field, which CPack leaves out without a word when dpkg-shlibdeps
# is missing, and its manual page compressed.
if(CPACK_GENERATOR STREQUAL "DEB")
  find_program(QUINTARO_DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(NOT QUINTARO_DPKG_SHLIBDEPS)
    message(FATAL_ERROR "The Debian package's Depends field is computed by dpkg-shlibdeps, "
                        "which was not found: install dpkg-dev")
  endif()
  if(NOT CPACK_QUINTARO_COMPRESS_MANUAL)
    message(FATAL_ERROR "A Debian package needs the manual page compressed: "
                        "configure with -DQUINTARO_COMPRESS_MANUAL=ON (needs gzip)")
  endif()
endif()
