# Packages, made by CPack ("cmake --workflow --preset package"): a Debian
# package and a tar archive of the same tree, rooted at /usr. Only the
# install rules go into them: the programs, their manual page and the
# copyright file.
set(CPACK_PACKAGE_NAME quintaro)
set(CPACK_PACKAGE_VENDOR "Quintaro developers")
set(CPACK_PACKAGE_CONTACT "Quintaro developers <quintaro@quintaro.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "convert a tab-separated list of events to an iCalendar calendar")
# The package's long description, as dpkg shows it: lines of at most 72
# characters, paragraphs separated by an empty line.
set(CPACK_PACKAGE_DESCRIPTION [[
Quintaro is a filter: it reads a list of events on standard input, one
per line, with a title, a date, a start time and an optional description
separated by tabs, and writes a calendar with an event for each line on
standard output. It comes as two programs, one for each output profile.

quintaro writes the plain profile: the exact lines the program has
always written, which scripts and stored files may rely on. Lines end
in a line feed, text is copied as it is (nothing escaped or folded) and
events have no UID, so it is not strictly an RFC 5545 document; desktop
calendar readers take it.

quintaro-rfc5545 writes a strict RFC 5545 (iCalendar) object: CR LF
line ends, folded lines, escaped text, a stable UID and a DTSTAMP in
every event. Use it to upload to CalDAV servers, for readers that check,
and to import a list again as an update. quintaro-vdir writes the
events of its calendar into a folder, one file each, for vdirsyncer,
khal and CalDAV uploads.

Both stream in constant memory at a few hundred megabytes a second,
read no files but the time zone quintaro-rfc5545 may be given, and
confine themselves to their standard streams once started. Lines that
do not fit are reported on standard error with their line numbers; the
output is always a well-formed calendar.]])
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_GENERATOR DEB TGZ)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_SYSTEM_NAME ${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR})

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# quintaro-rfc5545 --time-zone reads the zone's rules from the tz database.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS tzdata)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)

# Checked when CPack runs, for each package it makes.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/cpack_checks.cmake)
set(CPACK_QUINTARO_COMPRESS_MANUAL ${QUINTARO_COMPRESS_MANUAL})

set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\.git/" "/build/" "/node_modules/")

# The values above are written to CPack's configuration as they are.
set(CPACK_VERBATIM_VARIABLES ON)
include(CPack)
