# SPDX-License-Identifier: GPL-2.0-or-later
# mpadec_double_math(target): floating point in double precision on 32-bit x86 as everywhere
# else. Output durations are computed in double precision, and x87 extended precision would
# give a different last digit there; the tests and fuzz targets that recompute a duration must
# compute it as the plug-in does.
function(mpadec_double_math target)
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(i[3-6]86|x86)$")
    target_compile_options(${target} PRIVATE -msse2 -mfpmath=sse)
  endif()
endfunction()
