# SPDX-License-Identifier: GPL-2.0-or-later
# mpadec_warnings(target): warnings as errors for the project's own code.
function(mpadec_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
                                           -Wno-sign-conversion -Werror)
endfunction()
