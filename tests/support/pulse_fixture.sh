# A private PulseAudio daemon for shell tests and benchmarks; source this file.
#   pulse_start DIR   starts the daemon with null sinks "mic" and "spk" under DIR (fresh),
#                     exports PULSE_SERVER and PLX_PULSE_HOME (a HOME whose .asoundrc
#                     sends ALSA's default device to the server) and PLX_PULSE_PID.
#   pulse_stop        stops the daemon by its PID.
# PLX_PULSE_RESAMPLE: the daemon's resample method (pulseaudio --dump-resample-methods) when
# set; its default (speex-float-1) rolls off from about 3.2 kHz when 16000 samples/s go to
# the 8000 samples/s sinks.
# PLX_PULSE_RATE: the sinks' (and so their monitors') samples/s, 8000 unless set; a program
# that plays and records at that rate then goes through no resampler of the server.
# Feed the microphone with: paplay --device=mic file.wav
# Record the speaker with:  parecord --device=spk.monitor --rate=8000 --channels=1 out.wav
# Run a program against it: HOME="$PLX_PULSE_HOME" PULSE_SERVER="$PULSE_SERVER" program

pulse_start() {
  local dir=$1
  mkdir -p "$dir/run" "$dir/state" "$dir/home" "$dir/client"
  chmod 700 "$dir/run"
  cat >"$dir/server.pa" <<PA
load-module module-native-protocol-unix socket=$dir/run/native auth-anonymous=1
load-module module-null-sink sink_name=mic format=s16le rate=${PLX_PULSE_RATE:-8000} channels=1
load-module module-null-sink sink_name=spk format=s16le rate=${PLX_PULSE_RATE:-8000} channels=1
set-default-source mic.monitor
set-default-sink spk
PA
  printf 'pcm.!default { type pulse }\nctl.!default { type pulse }\n' >"$dir/client/.asoundrc"
  env -u PULSE_SERVER -u DBUS_SESSION_BUS_ADDRESS -u DISPLAY \
    HOME="$dir/home" XDG_RUNTIME_DIR="$dir/run" XDG_CONFIG_HOME="$dir/home/.config" \
    PULSE_RUNTIME_PATH="$dir/run" PULSE_STATE_PATH="$dir/state" \
    pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit --use-pid-file=no \
      --disable-shm=yes --realtime=no --high-priority=no ${PLX_PULSE_RESAMPLE:+--resample-method="$PLX_PULSE_RESAMPLE"} \
      --log-target="file:$dir/daemon.log" -F "$dir/server.pa" &
  PLX_PULSE_PID=$!
  export PLX_PULSE_PID PULSE_SERVER="unix:$dir/run/native" PLX_PULSE_HOME="$dir/client"
  local i
  for i in $(seq 1 100); do
    if pactl info >/dev/null 2>&1; then
      # An idle null sink renders in blocks of up to 2 s and a new stream waits out the
      # one in progress: low-latency readers on the monitors keep the blocks short.
      pacat --record --device=mic.monitor --latency-msec=10 >/dev/null 2>&1 &
      PLX_PULSE_KEEPERS="$!"
      pacat --record --device=spk.monitor --latency-msec=10 >/dev/null 2>&1 &
      PLX_PULSE_KEEPERS="$PLX_PULSE_KEEPERS $!"
      export PLX_PULSE_KEEPERS
      sleep 2.2
      return 0
    fi
    kill -0 "$PLX_PULSE_PID" 2>/dev/null || break
    sleep 0.1
  done
  echo "pulseaudio did not come up; see $dir/daemon.log" >&2
  pulse_stop
  return 1
}

pulse_stop() {
  local k
  for k in ${PLX_PULSE_KEEPERS:-}; do kill "$k" 2>/dev/null || true; wait "$k" 2>/dev/null || true; done
  unset PLX_PULSE_KEEPERS
  if [ -n "${PLX_PULSE_PID:-}" ]; then
    kill "$PLX_PULSE_PID" 2>/dev/null || true
    wait "$PLX_PULSE_PID" 2>/dev/null || true
    unset PLX_PULSE_PID
  fi
}
