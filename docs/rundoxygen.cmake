# Runs Doxygen and fails on any warning it logged, on anything checkdocs.py (CHECK, a command
# line) finds undocumented, or when the help file is missing (a failing qhelpgenerator only makes
# a warning of Doxygen's).
execute_process(COMMAND ${DOXYGEN} ${DOXYFILE} RESULT_VARIABLE failed)
set(warnings "")
if(EXISTS ${WARN_LOG})
    file(READ ${WARN_LOG} warnings)
endif()
if(failed OR NOT warnings STREQUAL "")
    message(FATAL_ERROR "The API reference has warnings (${WARN_LOG}):\n${warnings}")
endif()
execute_process(COMMAND ${CHECK} RESULT_VARIABLE failed OUTPUT_VARIABLE faults)
if(failed)
    message(FATAL_ERROR "The API reference leaves names undocumented:\n${faults}")
endif()
if(NOT EXISTS ${QCH})
    message(FATAL_ERROR "The API reference's help file ${QCH} was not made")
endif()
