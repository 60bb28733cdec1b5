# Authenticode signatures (SHA-256) on the Windows files, with osslsigncode, when a
# code-signing key and certificate were given at configure time (CREDPRIME_SIGNING_KEY,
# CREDPRIME_SIGNING_CERT, PEM files; CREDPRIME_SIGNING_TIMESTAMP_URL, an RFC 3161 time
# stamping service, is optional). Included by the install rules, which sign each binary
# once it is installed (and stripped: stripping a signed file would break its signature),
# and by windows_msi.cmake, which signs the MSI. Only the files' paths are named here and
# on osslsigncode's command line; its output is shown only when it fails, and the key's
# bytes are never copied anywhere.
#   credprime_sign(FILE KEY CERT TIMESTAMP_URL OSSLSIGNCODE)   signs FILE in place
function(credprime_sign file key cert timestamp_url osslsigncode)
  set(timestamp)
  if(timestamp_url)
    set(timestamp -ts ${timestamp_url})
  endif()
  get_filename_component(name "${file}" NAME)
  execute_process(
    COMMAND ${osslsigncode} sign -certs ${cert} -key ${key} -h sha256 -n credprime
            ${timestamp} -in ${file} -out ${file}.signed
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT status EQUAL 0)
    file(REMOVE ${file}.signed)
    message(FATAL_ERROR "osslsigncode could not sign ${name}:\n${output}")
  endif()
  file(RENAME ${file}.signed ${file})
  message(STATUS "Signed: ${name}")
endfunction()
