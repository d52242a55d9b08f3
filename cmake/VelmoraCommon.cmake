# One place for the language level, warnings and Qt strictness; every target links it PRIVATE.
add_library(velmora_common_cfg INTERFACE)
target_compile_features(velmora_common_cfg INTERFACE cxx_std_20)
# Designated initializers may leave members at their defaults (GCC 12 warns otherwise).
target_compile_options(velmora_common_cfg INTERFACE -Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)
target_compile_definitions(velmora_common_cfg INTERFACE
    QT_NO_CAST_FROM_ASCII
    QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
    $<$<BOOL:${VELMORA_TEST_BUILD}>:VELMORA_TEST_BUILD=1>)
