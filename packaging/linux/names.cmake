# The package's names, read from the deployment file: QORVEL_APP_ID, QORVEL_COMPANY and
# QORVEL_PACKAGE_NAME (the identifier in lower case), and the package's private folder for
# the GStreamer plugin the program loads into the web view's processes.
file(READ "${DEPLOYMENT_FILE}" deployment_json)
string(JSON QORVEL_APP_ID ERROR_VARIABLE json_error GET "${deployment_json}" app_identifier)
string(JSON QORVEL_COMPANY ERROR_VARIABLE json_error GET "${deployment_json}" company_name)
if(json_error)
  message(FATAL_ERROR "${DEPLOYMENT_FILE}: ${json_error}")
endif()
string(TOLOWER "${QORVEL_APP_ID}" QORVEL_PACKAGE_NAME)
set(QORVEL_PACKAGE_PREFIX /usr)
set(QORVEL_GST_PLUGIN_INSTALL_SUBDIR "lib/${QORVEL_PACKAGE_NAME}/gstreamer-1.0")
set(QORVEL_GST_PLUGIN_INSTALL_DIR "${QORVEL_PACKAGE_PREFIX}/${QORVEL_GST_PLUGIN_INSTALL_SUBDIR}")
