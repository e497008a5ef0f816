/* An audio library with the sixteen functions but without the block event, as a library
   built before the event was added: the binding must load it and keep polling. */
#include <stdint.h>

int32_t PLXStartGSM(void) { return 0; }
int32_t PLXStopGSM(void) { return 0; }
int32_t PLXCompressAudioGSM(const uint8_t* i, int32_t n, int32_t q, uint8_t* o) { (void)i; (void)n; (void)q; (void)o; return 0; }
int32_t PLXUnCompressAudioGSM(const uint8_t* b, int32_t n, uint8_t* o) { (void)b; (void)n; (void)o; return 0; }
int32_t PLXInitAudioIn(int32_t a, int32_t b, int32_t* h, int32_t c) { (void)a; (void)b; (void)c; *h = 1; return 0; }
int32_t PLXStartAudioIn(int32_t h) { (void)h; return 0; }
int32_t PLXStatusAudioIn(int32_t u) { (void)u; return 3; }
int32_t PLXGetAudioIn(uint8_t* d) { (void)d; return 0; }
int32_t PLXCloseAudioIn(int32_t h) { (void)h; return 0; }
int32_t PLXResetAudioIn(int32_t h) { (void)h; return 0; }
int32_t PLXStopAudioIn(int32_t h) { (void)h; return 0; }
int32_t PLXInitAudioOut(int32_t a, int32_t b, int32_t* h) { (void)a; (void)b; *h = 1; return 0; }
int32_t PLXStatusAudioOut(int32_t u) { (void)u; return 0; }
int32_t PLXSetAudioOut(int32_t u, const uint8_t* b, int32_t n) { (void)u; (void)b; (void)n; return 0; }
int32_t PLXStopAudioOut(int32_t h) { (void)h; return 0; }
int32_t PLXCloseAudioOut(int32_t h) { (void)h; return 0; }
