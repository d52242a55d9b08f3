cmake_minimum_required(VERSION 3.25)
# The service addresses after the product settings are read: all empty by default, or, with
# EXPECT_GIVEN, each one given on the command line.
include("${SETTINGS}")
foreach(name VELMORA_SERVICE_BASE_URL VELMORA_SERVICE_FALLBACK_BASE_URL VELMORA_MANIFEST_V1_URL
        VELMORA_DEBUG_UPLOAD_URL VELMORA_DEBUG_DISABLE_URL VELMORA_DOWNLOAD_SITE_HOST VELMORA_RENDEZVOUS_BASE_URL)
    if(EXPECT_GIVEN AND NOT name STREQUAL "VELMORA_RENDEZVOUS_BASE_URL")
        if("${${name}}" STREQUAL "")
            message(FATAL_ERROR "${name} given on the command line was lost")
        endif()
    elseif(NOT "${${name}}" STREQUAL "")
        message(FATAL_ERROR "${name} defaults to \"${${name}}\": a build from the tree must name no service")
    endif()
endforeach()
