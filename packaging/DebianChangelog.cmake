# Run by cpack once the files are staged: the package's changelog goes into
# its documentation folder, gzip-compressed without a name or a time stamp.
set(folder ${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/${CPACK_SRCPAGE_DOC_DIR})
file(MAKE_DIRECTORY ${folder})
execute_process(COMMAND ${CPACK_SRCPAGE_GZIP} -9nc ${CPACK_SRCPAGE_CHANGELOG}
                OUTPUT_FILE ${folder}/changelog.Debian.gz COMMAND_ERROR_IS_FATAL ANY)
