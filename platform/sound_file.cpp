#include "platform/sound_file.h"
#include "platform/log_categories.h"

#include "platform/regular_file.h"

#include <sndfile.h>

#include <cstdio>
#include <cstring>

namespace plx {

namespace {

// Highest sample rate taken: with the length limit it bounds what a header can make us allocate.
constexpr int kHighestRate = 384000;

bool readClip(SNDFILE* file, const SF_INFO& info, SoundClip& clip) {
    if (!file) return false;
    // Checked before the header's sizes are used to allocate; the length limit itself is excluded.
    bool ok = info.channels > 0 && info.channels <= 8 && info.samplerate > 0 && info.samplerate <= kHighestRate &&
              info.frames > 0 && info.frames < static_cast<sf_count_t>(kLongestClipSeconds) * info.samplerate;
    if (ok) {
        clip.samples.assign(static_cast<std::size_t>(info.frames * info.channels), 0);
        const sf_count_t got = sf_readf_short(file, clip.samples.data(), info.frames);
        // A file can hold less than its header promises: 600 stereo frames read out of 1000 leave
        // 1200 samples.
        clip.samples.resize(static_cast<std::size_t>(got > 0 ? got * info.channels : 0));
        ok = got > 0;
    }
    sf_close(file);
    clip.channels = info.channels;
    clip.rate = info.samplerate;
    if (!ok) clip.samples.clear();
    return ok;
}

struct Memory {
    const unsigned char* data;
    sf_count_t size;
    sf_count_t at = 0;
};

sf_count_t memLength(void* user) { return static_cast<Memory*>(user)->size; }
sf_count_t memSeek(sf_count_t offset, int whence, void* user) {
    auto* m = static_cast<Memory*>(user);
    sf_count_t to = offset;
    if (whence == SEEK_CUR) to = m->at + offset;
    if (whence == SEEK_END) to = m->size + offset;
    // The end itself is a valid position, and a refused seek leaves the cursor where it was.
    if (to < 0 || to > m->size) return -1;
    m->at = to;
    return to;
}
sf_count_t memRead(void* out, sf_count_t count, void* user) {
    auto* m = static_cast<Memory*>(user);
    // With size 100 and the cursor at 90, a request for 32 bytes gets 10.
    const sf_count_t n = count < m->size - m->at ? count : m->size - m->at;
    if (n <= 0) return 0;
    std::memcpy(out, m->data + m->at, static_cast<std::size_t>(n));
    m->at += n;
    return n;
}
sf_count_t memWrite(const void*, sf_count_t, void*) { return 0; }
sf_count_t memTell(void* user) { return static_cast<Memory*>(user)->at; }

}  // namespace

bool loadSoundClip(const std::string& path, SoundClip& clip) {
    // A FIFO or a device would keep the window thread waiting for a sound that never ends.
    files::FileError error;
    files::Descriptor fd = files::openRegularForReading(path, error);
    if (error.step == files::FileError::Step::NotRegular)
        qCWarning(plxAudio, "parlix: %s is not a regular file: not played", path.c_str());
    if (!fd) return false;
    SF_INFO info{};
    // The descriptor stays ours: libsndfile leaves it open, whatever the outcome.
    SNDFILE* file = sf_open_fd(fd.get(), SFM_READ, &info, SF_FALSE);
    return readClip(file, info, clip);
}

bool decodeSoundClip(const void* data, std::size_t size, SoundClip& clip) {
    // The bytes are not copied here, so data must stay valid until readClip has closed the handle.
    Memory memory{static_cast<const unsigned char*>(data), static_cast<sf_count_t>(size)};
    SF_VIRTUAL_IO io{memLength, memSeek, memRead, memWrite, memTell};
    SF_INFO info{};
    SNDFILE* file = sf_open_virtual(&io, SFM_READ, &info, &memory);
    return readClip(file, info, clip);
}

}  // namespace plx
