// SPDX-License-Identifier: GPL-2.0-or-later
// A shared library that loads fine but is no decoder plug-in: it lacks GetDecoderInfoArray.
#if defined(_WIN32)
#define NOT_A_PLUGIN_EXPORT __declspec(dllexport)
#else
#define NOT_A_PLUGIN_EXPORT __attribute__((visibility("default")))
#endif

extern "C" NOT_A_PLUGIN_EXPORT int NotADecoderPlugin() { return 0; }
