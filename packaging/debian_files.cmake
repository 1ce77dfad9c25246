# Run by CPack on its staging tree before it builds the Debian package: what Debian
# asks of a package beyond the installed layout. The manual page is compressed here
# only, so that a plain install keeps korvestan.6 as it is.
set(root ${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX})
set(doc ${root}/share/doc/korvestan)

# gzip -9n: best compression and no timestamp, so that the package is reproducible.
function(compress file)
  execute_process(COMMAND gzip -9nf ${file} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip ${file} failed: ${status}")
  endif()
endfunction()

compress(${root}/share/man/man6/korvestan.6)
file(COPY ${CPACK_KORVESTAN_COPYRIGHT} DESTINATION ${doc})
file(COPY ${CPACK_KORVESTAN_CHANGELOG} DESTINATION ${doc})
compress(${doc}/changelog)
