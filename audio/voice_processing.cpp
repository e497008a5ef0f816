#include "audio/voice_processing.h"

#include <webrtc/modules/audio_processing/include/audio_processing.h>
#include <webrtc/modules/interface/module_common_types.h>

#include <dlfcn.h>

#include <algorithm>

// The library tells its options apart by the address of a static in an inline template of
// its header. This library is built with hidden symbols, so its own copy of that static
// would differ from the canceller library's, which then never sees the options set here:
// the key of each option used is the canceller library's own (it exports them).
namespace {
void* cancellerKey(const char* symbol) {
    static char fallback;
    void* library = ::dlopen("libwebrtc_audio_processing.so.1", RTLD_LAZY | RTLD_NOLOAD);
    void* key = library ? ::dlsym(library, symbol) : nullptr;
    if (library) ::dlclose(library);
    return key ? key : &fallback;
}
}  // namespace

namespace webrtc {
template <>
Config::OptionIdentifier Config::identifier<ExtendedFilter>() {
    static void* const key = cancellerKey("_ZZN6webrtc6Config10identifierINS_14ExtendedFilterEEEPvvE14id_placeholder");
    return key;
}
template <>
Config::OptionIdentifier Config::identifier<DelayAgnostic>() {
    static void* const key = cancellerKey("_ZZN6webrtc6Config10identifierINS_13DelayAgnosticEEEPvvE14id_placeholder");
    return key;
}
}  // namespace webrtc

namespace plx::audio {

struct VoiceProcessor::Engine {
    std::unique_ptr<webrtc::AudioProcessing> apm;
    webrtc::AudioFrame capture, render;
};

namespace {
// The far sound is handed over already aligned; what is left is the room's own delay.
constexpr int kStreamDelayMs = 0;
}  // namespace

bool VoiceProcessor::longFilter() {
    return cancellerKey("_ZZN6webrtc6Config10identifierINS_14ExtendedFilterEEEPvvE14id_placeholder") !=
           cancellerKey("");
}

std::unique_ptr<VoiceProcessor> VoiceProcessor::make(int rate) {
    if (rate != 8000 && rate != 16000) return nullptr;
    webrtc::Config config;
    // A long filter and the canceller's own delay search: a sound server, a Bluetooth
    // headset or a long cable adds delay beyond what the devices report.
    config.Set<webrtc::ExtendedFilter>(new webrtc::ExtendedFilter(true));
    config.Set<webrtc::DelayAgnostic>(new webrtc::DelayAgnostic(true));
    auto engine = std::make_unique<Engine>();
    engine->apm.reset(webrtc::AudioProcessing::Create(config));
    if (!engine->apm) return nullptr;
    for (webrtc::AudioFrame* f : {&engine->capture, &engine->render}) {
        f->sample_rate_hz_ = rate;
        f->num_channels_ = 1;
        f->samples_per_channel_ = static_cast<std::size_t>(rate / 100);
    }
    webrtc::AudioProcessing& apm = *engine->apm;
    apm.echo_cancellation()->enable_drift_compensation(false);
    // Its least suppression: with a canceller fresh for the call and both talking from the
    // start, more of it took whole syllables of the near talker's speech; the echo left
    // is still far under what the voice detector lets through.
    apm.echo_cancellation()->set_suppression_level(webrtc::EchoCancellation::kLowSuppression);
    apm.echo_cancellation()->enable_delay_logging(true);
    apm.noise_suppression()->set_level(webrtc::NoiseSuppression::kHigh);
    // The library's own gain (9 dB of compression): less (6 or 8 dB) gave speech less back
    // of what the echo suppression takes from it in double talk.
    apm.gain_control()->set_mode(webrtc::GainControl::kAdaptiveDigital);
    apm.voice_detection()->set_likelihood(webrtc::VoiceDetection::kLowLikelihood);
    apm.voice_detection()->Enable(true);
    return std::unique_ptr<VoiceProcessor>(new VoiceProcessor(rate, std::move(engine)));
}

VoiceProcessor::VoiceProcessor(int rate, std::unique_ptr<Engine> engine) : rate_(rate), engine_(std::move(engine)) {}
VoiceProcessor::~VoiceProcessor() = default;

void VoiceProcessor::configure(const VoiceOptions& options) {
    webrtc::AudioProcessing& apm = *engine_->apm;
    apm.echo_cancellation()->Enable(options.echo);
    apm.noise_suppression()->Enable(options.noise);
    apm.gain_control()->Enable(options.gain);
}

bool VoiceProcessor::process(const std::int16_t* far, std::int16_t* near, int n) {
    webrtc::AudioProcessing& apm = *engine_->apm;
    const int frame = frameSamples();
    bool voice = false;
    for (int at = 0; at + frame <= n; at += frame) {
        std::copy(far + at, far + at + frame, engine_->render.data_);
        apm.ProcessReverseStream(&engine_->render);
        apm.set_stream_delay_ms(kStreamDelayMs);
        std::copy(near + at, near + at + frame, engine_->capture.data_);
        if (apm.ProcessStream(&engine_->capture) == webrtc::AudioProcessing::kNoError)
            std::copy(engine_->capture.data_, engine_->capture.data_ + frame, near + at);
        voice = voice || apm.voice_detection()->stream_has_voice();
    }
    return voice;
}

int VoiceProcessor::echoDelayMs() const {
    int median = -1, deviation = -1;
    float poor = 0;
    if (engine_->apm->echo_cancellation()->GetDelayMetrics(&median, &deviation, &poor) != 0) return -1;
    return median;
}

}  // namespace plx::audio
