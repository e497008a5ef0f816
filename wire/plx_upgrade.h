/* What only two Parlix copies speak, agreed by the upgrade handshake on the data connection:
   the codes of the new data messages and the capability bits an offer carries. A peer that
   never offered sees none of these codes. C-compatible, because the libraries include it. */
#ifndef PLX_UPGRADE_H
#define PLX_UPGRADE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Version of the handshake and of everything agreed through it. */
#define PLX_UPGRADE_VERSION 1

/* Codes of the new data messages (same 8-byte header and "<E>" end as every data message). */
#define PLX_CODE_UPGRADE "UPG"       /* the handshake: offer, answer, reveal */
#define PLX_CODE_ENVELOPE "ENV"      /* one sealed data message of a private call */
#define PLX_CODE_WIDEBAND "OPU"      /* one wideband speech frame */
#define PLX_CODE_SHARP_VIDEO "VP8"   /* one frame of the larger picture */
#define PLX_CODE_KEYFRAME_ASK "VKR"  /* the receiver of the larger picture asks for a keyframe */

/* Capabilities: a call has one when both copies offered it. */
#define PLX_CAP_PRIVATE 0x1u         /* key exchange and sealed messages */
#define PLX_CAP_WIDEBAND 0x2u        /* 16 kHz speech in 20 ms frames */
#define PLX_CAP_SHARP_VIDEO 0x4u     /* up to 640 x 480 at up to 30 frames a second */
#define PLX_CAP_FAST_SEAL 0x8u       /* with PLX_CAP_PRIVATE: seal with AES-256-GCM instead */

#ifdef __cplusplus
}
#endif

#endif
