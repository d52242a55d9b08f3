# `update-image` makes the signed update image of the built bundle, Velmora-<version>.dmg in the
# build folder, with the identity (private key and chain, PEM) that VELMORA_UPDATE_SIGNING_IDENTITY
# names. The identity is never in the tree; tests make their own and run the same script.
set(VELMORA_UPDATE_SIGNING_IDENTITY "" CACHE FILEPATH "PEM identity (key and chain) update images are signed with")
set(VELMORA_UPDATE_IMAGE "${CMAKE_BINARY_DIR}/Velmora-${VELMORA_VERSION}.dmg")
set(update_image_parts Velmora ravelind codesign)
foreach(tool IN LISTS VELMORA_STAND_INS)
    if(TARGET ${tool})
        list(APPEND update_image_parts ${tool})
    endif()
endforeach()
add_custom_target(update-image
    COMMAND bash "${PROJECT_SOURCE_DIR}/dev/make-update-image.sh" "$<TARGET_FILE:codesign>"
        "${VELMORA_UPDATE_SIGNING_IDENTITY}" "${VELMORA_BUNDLE_DIR}" "${VELMORA_UPDATE_IMAGE}"
    DEPENDS ${update_image_parts}
    COMMENT "Signed update image ${VELMORA_UPDATE_IMAGE}"
    VERBATIM)
