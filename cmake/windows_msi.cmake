# Builds the MSI from a folder laid out by the install rules (cmake --install --strip), with
# wixl, from packaging/windows/credprime.wxs; run as a script by the target msi:
#   cmake -DSETTINGS=FILE [-DVERSION=TEXT -DPRODUCT_VERSION=N.N.N.N] -DSTAGING=DIR
#         -DOUTPUT=FILE -P windows_msi.cmake
# SETTINGS (written at configure time) names the tools, the source, the maker, the
# version, and the signing key when one was given; a VERSION given here takes the place
# of the build's (a test makes an older MSI so). The product code is derived from the
# upgrade code and the version, the package code from those and the build's time
# (SOURCE_DATE_EPOCH, or else now), so that two builds of one commit with one
# SOURCE_DATE_EPOCH give the same MSI: the files' times in its cabinet, its package code
# and its summary's two times are all that time. With a key, the MSI is signed last.
include(${SETTINGS})
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(epoch $ENV{SOURCE_DATE_EPOCH})
else()
  string(TIMESTAMP epoch "%s" UTC)
endif()
set(ENV{TZ} UTC)

file(GLOB files LIST_DIRECTORIES false ${STAGING}/*)
execute_process(COMMAND ${TOUCH_PROGRAM} -d @${epoch} -- ${files} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "Could not give the MSI's files the build's time")
endif()

string(UUID product_code NAMESPACE ${UPGRADE_CODE} NAME "product ${VERSION}" TYPE SHA1 UPPER)
string(UUID package_code NAMESPACE ${UPGRADE_CODE} NAME "package ${VERSION} ${epoch}"
       TYPE SHA1 UPPER)
file(REMOVE ${OUTPUT})
execute_process(
  COMMAND ${WIXL} -a x64 -D Version=${VERSION} -D ProductVersion=${PRODUCT_VERSION}
          -D ProductCode=${product_code} -D UpgradeCode=${UPGRADE_CODE}
          -D PackageCode=${package_code} -D Manufacturer=${MANUFACTURER} -o ${OUTPUT} ${SOURCE}
  WORKING_DIRECTORY ${STAGING} RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0 OR NOT EXISTS ${OUTPUT})
  message(FATAL_ERROR "wixl could not build ${OUTPUT}:\n${output}")
endif()
# wixl draws a random package code and stamps the time of its run: both are set again.
# It writes no Permanent or NeverOverwrite mark either: the site's options file gets them
# here, beside its 64-bit mark (msidbComponentAttributes: 64-bit 256, permanent 16, never
# overwrite 128).
math(EXPR site_attributes "256 + 16 + 128")
set(site_marks "UPDATE `Component` SET `Attributes` = ${site_attributes}")
string(APPEND site_marks " WHERE `Component` = 'site.kpl.sys'")
execute_process(
  COMMAND ${MSIBUILD} ${OUTPUT} -q ${site_marks}
          -s "credprime ${VERSION} for Windows x64" ${MANUFACTURER} "x64;1033" "{${package_code}}"
  RESULT_VARIABLE status)
if(status EQUAL 0)
  execute_process(COMMAND ${PYTHON} ${DATES} ${OUTPUT} ${epoch} RESULT_VARIABLE status)
endif()
if(NOT status EQUAL 0)
  file(REMOVE ${OUTPUT})
  message(FATAL_ERROR "Could not set the package code and times of ${OUTPUT}")
endif()

if(SIGNING_KEY)
  include(${CMAKE_CURRENT_LIST_DIR}/windows_sign.cmake)
  credprime_sign(${OUTPUT} ${SIGNING_KEY} ${SIGNING_CERT} "${SIGNING_TIMESTAMP_URL}" ${OSSLSIGNCODE})
endif()
