// Opens the packing of the component, processor and controller structures:
// 8 on 32-bit Windows, 16 on 64-bit systems. Packing only lowers alignment,
// so on the platforms built here the layout is the natural one; the static
// asserts beside each structure hold that. Closed by pack_end.h.
#if defined(_WIN32) && !defined(_WIN64)
#pragma pack(push, 8)
#else
#pragma pack(push, 16)
#endif
