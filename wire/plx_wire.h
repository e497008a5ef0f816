/* What both sides of a call and the engine library agree on: ports, message codes, the
   8-byte header of a data message, and the sizes that bound every message. C-compatible,
   because the engine library includes it too. */
#ifndef PLX_WIRE_H
#define PLX_WIRE_H

#include <stdint.h>
#include <string.h>

#ifdef __cplusplus
extern "C" {
#endif

/* TCP ports: call control, data, and the directory server's default. */
#define PLX_CONTROL_PORT 2000
#define PLX_DATA_PORT 2001
#define PLX_DIRECTORY_PORT 2010

/* A data message: three-letter code, five decimal digits giving the payload length, the
   payload, then the terminator. */
#define PLX_CODE_LENGTH 3
#define PLX_HEADER_LENGTH 8
#define PLX_MAX_PAYLOAD 99999
#define PLX_DATA_TERMINATOR "<E>"

/* The receiver's work area for one decoded message. */
#define PLX_WORK_AREA 29000

/* A video frame: 160 x 120 pixels of 24-bit colour. */
#define PLX_FRAME_WIDTH 160
#define PLX_FRAME_HEIGHT 120
#define PLX_FRAME_BYTES (PLX_FRAME_WIDTH * PLX_FRAME_HEIGHT * 3)

/* One GSM 06.10 frame: 160 samples at 8 kHz coded into 33 bytes. */
#define PLX_GSM_FRAME_SAMPLES 160
#define PLX_GSM_FRAME_BYTES 33

/* Kinds of data message, as the classifier reports them. */
enum PlxKind { PLX_KIND_NONE = 0, PLX_KIND_VIDEO = 1, PLX_KIND_AUDIO = 2, PLX_KIND_CHAT = 3 };

/* Codes of data messages. */
enum PlxDataCode {
    PLX_DATA_UNKNOWN = 0,
    PLX_DATA_CHAT,        /* TXT */
    PLX_DATA_AUDIO,       /* AUD */
    PLX_DATA_VIDEO_RAW,   /* VID */
    PLX_DATA_VIDEO_FULL,  /* KEN */
    PLX_DATA_VIDEO_DELTA  /* DEN */
};

static inline enum PlxDataCode plx_data_code(const char* code) {
    if (memcmp(code, "TXT", PLX_CODE_LENGTH) == 0) return PLX_DATA_CHAT;
    if (memcmp(code, "AUD", PLX_CODE_LENGTH) == 0) return PLX_DATA_AUDIO;
    if (memcmp(code, "VID", PLX_CODE_LENGTH) == 0) return PLX_DATA_VIDEO_RAW;
    if (memcmp(code, "KEN", PLX_CODE_LENGTH) == 0) return PLX_DATA_VIDEO_FULL;
    if (memcmp(code, "DEN", PLX_CODE_LENGTH) == 0) return PLX_DATA_VIDEO_DELTA;
    return PLX_DATA_UNKNOWN;
}

/* The strict header check of a whole message of expectedLength bytes (terminator removed):
   a known code and five digits that give exactly the rest's length. Returns the payload
   length, or -1 when the bytes are not such a message. */
static inline int32_t plx_read_header(const char* message, int32_t expectedLength, enum PlxDataCode* code) {
    int32_t length = 0;
    int i;
    enum PlxDataCode c;
    if (!message || expectedLength < PLX_HEADER_LENGTH || expectedLength > PLX_HEADER_LENGTH + PLX_MAX_PAYLOAD)
        return -1;
    c = plx_data_code(message);
    if (c == PLX_DATA_UNKNOWN) return -1;
    for (i = PLX_CODE_LENGTH; i < PLX_HEADER_LENGTH; ++i) {
        if (message[i] < '0' || message[i] > '9') return -1;
        length = length * 10 + (message[i] - '0');
    }
    if (length != expectedLength - PLX_HEADER_LENGTH) return -1;
    if (code) *code = c;
    return length;
}

#ifdef __cplusplus
}
#endif

#endif
