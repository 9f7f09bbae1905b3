# The library's layers, one folder each, from the bottom up, and for each the
# layers below it that it may use (include their headers, call or read what
# they define). Every layer may also use the shared definitions of include/,
# which use no layer. The top CMakeLists links each layer's static library
# with the layers it may use; scripts/check_layers.cmake (includes) and
# scripts/check_layer_links.cmake (symbols) fail the build on any other use.
# A lower layer reaches a higher one only through the observer tables of
# exec/observers/, filled at start-up.
#
# zyk_layer_uses(layer used...) appends LAYER to ZYK_LAYERS and sets
# ZYK_USES_<layer>; a used layer must already be listed, so that the list
# is an order in which every layer comes after the layers it uses.
set(ZYK_LAYERS "")
function(zyk_layer_uses layer)
  foreach(used ${ARGN})
    if(NOT used IN_LIST ZYK_LAYERS)
      message(FATAL_ERROR "cmake/layers.cmake: ${layer}/ uses ${used}/, which is not listed before it")
    endif()
  endforeach()
  set(ZYK_LAYERS ${ZYK_LAYERS} ${layer} PARENT_SCOPE)
  set(ZYK_USES_${layer} "${ARGN}" PARENT_SCOPE)
endfunction()

zyk_layer_uses(exec)
zyk_layer_uses(io        exec)
zyk_layer_uses(files     exec io)
zyk_layer_uses(kernels   exec)
zyk_layer_uses(assembly  exec io files kernels)
zyk_layer_uses(profile   exec files kernels)
zyk_layer_uses(block     exec kernels profile)
zyk_layer_uses(pools     exec io files)
zyk_layer_uses(factor    exec io files kernels assembly profile block pools)
zyk_layer_uses(solve     exec io files kernels profile pools factor)
zyk_layer_uses(products  exec io files kernels assembly block pools)
zyk_layer_uses(mvm       exec io files kernels assembly block pools products)
zyk_layer_uses(gpu       exec files kernels block)
zyk_layer_uses(reports   exec io files)
zyk_layer_uses(dashboard exec io gpu reports)
zyk_layer_uses(run       exec io files gpu reports dashboard)
zyk_layer_uses(selftest  exec io files kernels assembly factor solve products mvm run)
