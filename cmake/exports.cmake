# Our shared libraries export their own API and nothing else. The inline code of Boost, {fmt},
# Abseil and the rest that a library instantiates stays inside it: the modules load Mimir's and
# Tyr's libraries too, built against other versions of the same headers, and none of them may
# bind to our copies (or we to theirs).
function(vantrel_export_own_api target)
  set(map "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../lib/exports.map")
  target_link_options(${target} PRIVATE "-Wl,--version-script=${map}")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${map}")
endfunction()
