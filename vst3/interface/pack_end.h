// Closes what pack_begin.h opened.
#pragma pack(pop)
