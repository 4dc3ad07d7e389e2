#pragma once

// Marks what libslabhidtouart.so exports; everything else in it stays hidden.

#if defined(KV_BRIDGE_BUILD)
#define KV_BRIDGE_API __attribute__((visibility("default")))
#else
#define KV_BRIDGE_API
#endif
