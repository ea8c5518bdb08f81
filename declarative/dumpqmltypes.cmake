# cmake -DQMLPLUGINDUMP=<program> -DIMPORT_DIR=<dir> -DOUTPUT=<file> -DHOME_DIR=<dir> -P dumpqmltypes.cmake
# Writes the qmltypes of org.quendal.orvel, built in IMPORT_DIR, to OUTPUT, or stops the build
# with qmlplugindump's own messages. Run from the folder above IMPORT_DIR with relative paths,
# so that the command the file records names no folder of this machine.
file(MAKE_DIRECTORY ${HOME_DIR}/no-plugins)
set(ENV{HOME} ${HOME_DIR})
set(ENV{XDG_DATA_HOME} ${HOME_DIR}/data)
set(ENV{XDG_CONFIG_HOME} ${HOME_DIR}/config)
set(ENV{XDG_CACHE_HOME} ${HOME_DIR}/cache)
set(ENV{QT_PLUGIN_PATH} ${HOME_DIR}/no-plugins)
set(ENV{QT_QPA_PLATFORM} offscreen)
unset(ENV{QML2_IMPORT_PATH})

execute_process(COMMAND ${QMLPLUGINDUMP} -noinstantiate -nonrelocatable org.quendal.orvel 1.2 ${IMPORT_DIR}
    OUTPUT_FILE ${OUTPUT}.new
    ERROR_VARIABLE errors
    RESULT_VARIABLE result)
file(READ ${OUTPUT}.new dumped)
if(NOT result EQUAL 0 OR NOT dumped MATCHES "Module {")
    file(REMOVE ${OUTPUT}.new)
    message(FATAL_ERROR "qmlplugindump could not dump org.quendal.orvel from ${IMPORT_DIR} "
        "(exit status ${result}):\n${errors}")
endif()
file(RENAME ${OUTPUT}.new ${OUTPUT})
