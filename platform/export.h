#pragma once
// Marks a function as part of a shared library's C API. Everything else is
// hidden (the project builds with -fvisibility=hidden).
#define TVK_EXPORT extern "C" __attribute__((visibility("default")))
// An export that keeps its C++ (mangled) name.
#define TVK_EXPORT_CXX __attribute__((visibility("default")))
// The Windows exports of the original use stdcall in places; on x86-64 Linux
// there is one calling convention, so this is empty and kept for the reader.
#define TVK_STDCALL
