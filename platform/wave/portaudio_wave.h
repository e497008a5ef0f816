// Wave devices on PortAudio: the default capture and playback devices, 8-bit unsigned
// mono at 8000 samples/s. Completions of played or recorded buffers run on PortAudio's
// callback thread; those of stop, reset and close on the thread making that call.
#pragma once

#include "platform/wave/queued_backend.h"

namespace plx::wave {

class PortAudioWave : public QueuedBackend {
public:
    PortAudioWave();
    ~PortAudioWave() override;
    int inDeviceCount() override;
    int outDeviceCount() override;

protected:
    int deviceCount(bool input) override;
    int checkFormat(bool input, int device, const Format& format) override;
    int streamOpen(Device& d, int device, const Format& format) override;
    int streamStart(Device& d) override;
    int streamStop(Device& d) override;
    void streamClose(Device& d) override;

private:
    bool initialized_ = false;
};

}  // namespace plx::wave
