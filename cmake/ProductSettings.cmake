# Product settings fixed at build time: the service addresses, the texts of the About view and
# the key-derivation labels. Each address given must be an absolute https address; the labels
# must never change once released, because every sealed file and vault written under them would
# become unreadable.
#
# The service addresses are empty by default: a build from the tree talks to no service (it
# asks no host, and shows what it shows for a service it cannot reach). A build for a real
# service passes them, with the download site's host.
set(VELMORA_SERVICE_BASE_URL "" CACHE STRING "Base address of the product service (may be empty)")
set(VELMORA_SERVICE_FALLBACK_BASE_URL "" CACHE STRING
    "Second base address, on another host, tried when the primary fails (may be empty)")
set(VELMORA_PRODUCT_SITE_URL "https://velmora.app" CACHE STRING "The product's web site")
set(VELMORA_MAKER_SITE_URL "https://kestrune.com" CACHE STRING "The maker's web site")
# The rendezvous broker the bridge daemon posts its reachable addresses to in internet mode. Empty,
# the default, means the daemon never asks a broker; RUZODA_RENDEZVOUS_URL overrides it at run time.
set(VELMORA_RENDEZVOUS_BASE_URL "" CACHE STRING "Base address of the bridge's rendezvous broker (may be empty)")
set(VELMORA_MANIFEST_V1_URL "" CACHE STRING "The unsigned remote manifest (may be empty)")
# The documentation site the S3 checks link to (AWS's).
set(VELMORA_AWS_DOCS_URL "https://docs.aws.amazon.com" CACHE STRING "AWS documentation site")
# The sites the OAuth set-up guide and the add-account sheet open: Google's cloud console, the
# host of Google's OAuth scopes and rclone's documentation.
set(VELMORA_GOOGLE_CONSOLE_URL "https://console.cloud.google.com" CACHE STRING "Google Cloud Console")
set(VELMORA_GOOGLE_API_URL "https://www.googleapis.com" CACHE STRING "Host of Google's API scopes")
set(VELMORA_RCLONE_DOCS_URL "https://rclone.org" CACHE STRING "rclone documentation site")
# Fixed addresses on the service's host: debug-log uploads and their switch-off.
set(VELMORA_DEBUG_UPLOAD_URL "" CACHE STRING "Debug-log upload address (may be empty)")
set(VELMORA_DEBUG_DISABLE_URL "" CACHE STRING "Debug-upload switch-off address (may be empty)")
# The host of the download site the re-install advice names (a host name only, no scheme).
set(VELMORA_DOWNLOAD_SITE_HOST "" CACHE STRING "Host of the product's download site (may be empty)")
# Build folders configured while the addresses defaulted to hosts this project does not hold
# keep those in their cache: they are dropped, as no build means to name them.
foreach(stale "VELMORA_SERVICE_BASE_URL|https://api.velmora.app"
        "VELMORA_SERVICE_FALLBACK_BASE_URL|https://api.velmora-edge.net"
        "VELMORA_MANIFEST_V1_URL|https://downloads.velmora.app/velmora/manifest.json"
        "VELMORA_DEBUG_UPLOAD_URL|https://api.velmora.app/api/debug/upload"
        "VELMORA_DEBUG_DISABLE_URL|https://api.velmora.app/api/debug/disable"
        "VELMORA_DOWNLOAD_SITE_HOST|downloads.velmora.app")
    string(REPLACE "|" ";" stale "${stale}")
    list(GET stale 0 stale_name)
    list(GET stale 1 stale_value)
    if("${${stale_name}}" STREQUAL "${stale_value}")
        get_property(stale_help CACHE ${stale_name} PROPERTY HELPSTRING)
        set(${stale_name} "" CACHE STRING "${stale_help}" FORCE)
        set(${stale_name} "")
    endif()
endforeach()
if(NOT VELMORA_DOWNLOAD_SITE_HOST STREQUAL ""
   AND NOT VELMORA_DOWNLOAD_SITE_HOST MATCHES "^[A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?$")
    message(FATAL_ERROR "VELMORA_DOWNLOAD_SITE_HOST must be a host name, not \"${VELMORA_DOWNLOAD_SITE_HOST}\"")
endif()

# The application group whose folder the application and its file-provider extension share.
set(VELMORA_APP_GROUP "Q4ZT8MWK2N.group.com.velmora.app" CACHE STRING
    "Application group shared by the application and its file-provider extension")
if(NOT VELMORA_APP_GROUP MATCHES "^[A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?$")
    message(FATAL_ERROR "VELMORA_APP_GROUP must be letters, digits, dots and hyphens, not \"${VELMORA_APP_GROUP}\"")
endif()

set(VELMORA_MAKER_NAME "Kestrune" CACHE STRING "The maker's name")
set(VELMORA_SUPPORT_EMAIL "support@velmora.app" CACHE STRING "The support e-mail address")
set(VELMORA_MAKER_CONTACT_EMAIL "hello@kestrune.com" CACHE STRING "The maker's own contact address")
set(VELMORA_ABOUT_FOOTER "© 2026 Kestrune. All rights reserved." CACHE STRING "The footer line of the About view")

set(VELMORA_SEAL_LABEL "velmora-seal-v1" CACHE STRING "Key-derivation label of sealed state files (15 ASCII characters)")
set(VELMORA_VAULT_LABEL "velmora-vault-v1" CACHE STRING "Key-derivation label of the secret vault (16 ASCII characters)")
# The label the service seals debug-target PIN entries under: a scheme name with its version and
# a hyphen, eight random letters and digits and a closing "|". It is not committed: release
# builds pass the service's value; test builds without one get a label made for the build tree.
# Empty, a build opens no PIN entry, so no install counts as targeted.
set(VELMORA_PIN_LABEL "" CACHE STRING "Key-derivation label of debug-target PIN entries (25 ASCII characters)")
if(VELMORA_TEST_BUILD AND VELMORA_PIN_LABEL STREQUAL "")
    string(RANDOM LENGTH 8 ALPHABET "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789" generated_pin)
    set(VELMORA_PIN_LABEL "velmora-pin-v01-${generated_pin}|" CACHE STRING
        "Key-derivation label of debug-target PIN entries (25 ASCII characters)" FORCE)
endif()

# The keys signed manifests are checked with. VLManifestSigningKey goes into the bundle's
# Info.plist; while it holds the placeholder (or is empty) the fallback key is used. Neither
# key is committed anywhere: release builds pass both on the command line. An empty fallback
# key refuses every manifest. Test builds without a fallback key get one made for the build
# tree, so their tests sign with a key of their own.
set(VELMORA_MANIFEST_SIGNING_KEY_PLACEHOLDER "HTQPZFF_KF_SA_HFZQH_SYGP")
set(VELMORA_MANIFEST_SIGNING_KEY "${VELMORA_MANIFEST_SIGNING_KEY_PLACEHOLDER}" CACHE STRING
    "VLManifestSigningKey of the bundle's Info.plist (the placeholder selects the fallback key)")
set(VELMORA_MANIFEST_FALLBACK_SIGNING_KEY "" CACHE STRING
    "Signing key used when VLManifestSigningKey is the placeholder or empty; empty refuses every manifest")
if(VELMORA_TEST_BUILD AND VELMORA_MANIFEST_FALLBACK_SIGNING_KEY STREQUAL "")
    string(RANDOM LENGTH 40 ALPHABET "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789" generated_key)
    set(VELMORA_MANIFEST_FALLBACK_SIGNING_KEY "${generated_key}" CACHE STRING
        "Signing key used when VLManifestSigningKey is the placeholder or empty; empty refuses every manifest" FORCE)
endif()

# The root certificate (PEM file) that released builds and their update images are signed under:
# spctl accepts only what chains up to it, and test builds also the root that the variable
# VELMORA_TEST_SIGNING_ROOT_FILE names. The certificate is public; its key is never in the tree.
# Empty, nothing but a test root is accepted, so no update installs.
set(VELMORA_RELEASE_ROOT_CERTIFICATE "" CACHE FILEPATH "PEM file of the release signing root certificate")
if(NOT VELMORA_RELEASE_ROOT_CERTIFICATE STREQUAL "")
    if(NOT EXISTS "${VELMORA_RELEASE_ROOT_CERTIFICATE}")
        message(FATAL_ERROR "VELMORA_RELEASE_ROOT_CERTIFICATE names no file: \"${VELMORA_RELEASE_ROOT_CERTIFICATE}\"")
    endif()
    file(READ "${VELMORA_RELEASE_ROOT_CERTIFICATE}" release_root_text)
    if(NOT release_root_text MATCHES "-----BEGIN CERTIFICATE-----" OR release_root_text MATCHES "PRIVATE KEY")
        message(FATAL_ERROR "VELMORA_RELEASE_ROOT_CERTIFICATE must hold a PEM certificate and no private key")
    endif()
elseif(NOT VELMORA_TEST_BUILD)
    message(WARNING "No VELMORA_RELEASE_ROOT_CERTIFICATE is set: this build accepts no update image")
endif()

# Scheme, a host of letters, digits, dots and hyphens, an optional port, an optional path.
set(velmora_https_address "^https://[A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?(:[0-9]+)?(/[A-Za-z0-9._~/%-]*)?$")
foreach(name VELMORA_PRODUCT_SITE_URL VELMORA_MAKER_SITE_URL
        VELMORA_AWS_DOCS_URL VELMORA_GOOGLE_CONSOLE_URL VELMORA_GOOGLE_API_URL VELMORA_RCLONE_DOCS_URL)
    if(NOT "${${name}}" MATCHES "${velmora_https_address}")
        message(FATAL_ERROR "${name} must be an absolute https address, not \"${${name}}\"")
    endif()
endforeach()

# The service addresses may be empty (then nothing asks that service; the bridge finds devices
# without a broker); one that is given is checked as the others are.
foreach(name VELMORA_SERVICE_BASE_URL VELMORA_SERVICE_FALLBACK_BASE_URL VELMORA_MANIFEST_V1_URL
        VELMORA_DEBUG_UPLOAD_URL VELMORA_DEBUG_DISABLE_URL VELMORA_RENDEZVOUS_BASE_URL)
    if(NOT "${${name}}" STREQUAL "" AND NOT "${${name}}" MATCHES "${velmora_https_address}")
        message(FATAL_ERROR "${name} must be empty or an absolute https address, not \"${${name}}\"")
    endif()
endforeach()

function(velmora_check_label name length)
    string(LENGTH "${${name}}" actual)
    if(NOT actual EQUAL length OR NOT "${${name}}" MATCHES "^[!#-~ ]+$")
        message(FATAL_ERROR "${name} must be ${length} printable ASCII characters without '\"', not \"${${name}}\"")
    endif()
endfunction()
velmora_check_label(VELMORA_SEAL_LABEL 15)
velmora_check_label(VELMORA_VAULT_LABEL 16)
if(VELMORA_PIN_LABEL STREQUAL "")
    message(WARNING "No VELMORA_PIN_LABEL is set: this build opens no debug-target PIN entry")
else()
    velmora_check_label(VELMORA_PIN_LABEL 25)
endif()

foreach(name VELMORA_MAKER_NAME VELMORA_SUPPORT_EMAIL VELMORA_MAKER_CONTACT_EMAIL VELMORA_ABOUT_FOOTER)
    if("${${name}}" STREQUAL "" OR "${${name}}" MATCHES "[\"\\\\]")
        message(FATAL_ERROR "${name} must be a non-empty text without quotes or backslashes")
    endif()
endforeach()
foreach(name VELMORA_SUPPORT_EMAIL VELMORA_MAKER_CONTACT_EMAIL)
    if(NOT "${${name}}" MATCHES "^[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+$")
        message(FATAL_ERROR "${name} must be an e-mail address, not \"${${name}}\"")
    endif()
endforeach()
foreach(name VELMORA_MANIFEST_SIGNING_KEY VELMORA_MANIFEST_FALLBACK_SIGNING_KEY)
    # The keys land in an XML property list and a C++ raw string: printable ASCII without markup.
    if(NOT "${${name}}" MATCHES "^[!#-%'-:=?-~]*$")
        message(FATAL_ERROR "${name} must be printable ASCII without spaces, quotes, '&', ';', '<' or '>'")
    endif()
endforeach()
if(NOT VELMORA_TEST_BUILD AND VELMORA_MANIFEST_FALLBACK_SIGNING_KEY STREQUAL ""
   AND (VELMORA_MANIFEST_SIGNING_KEY STREQUAL "" OR VELMORA_MANIFEST_SIGNING_KEY STREQUAL VELMORA_MANIFEST_SIGNING_KEY_PLACEHOLDER))
    message(WARNING "No manifest signing key is set: this build refuses every signed manifest")
endif()
