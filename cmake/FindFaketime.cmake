# Finds libfaketime, which fixes the clock of the whole-run tests, where Debian installs it for
# the target's architecture. Sets Faketime_LIBRARY and Faketime_FOUND.
find_file(Faketime_LIBRARY libfaketime.so.1
  PATHS /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/faketime /usr/lib/faketime /usr/lib64/faketime
        /usr/local/lib/faketime
  NO_DEFAULT_PATH)
include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(Faketime REQUIRED_VARS Faketime_LIBRARY
  REASON_FAILURE_MESSAGE "install libfaketime")
