# PulseAudio with a null sink as the default output (its monitor is the
# "system audio" of a call) and a virtual microphone as the default source.
# Play speech into the microphone with: paplay -d pm_mic_in FILE
export XDG_RUNTIME_DIR="$PM_RUNTIME/xdg"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
export PULSE_SERVER="unix:$PM_RUNTIME/pulse.sock"
cat >"$PM_RUNTIME/pulse.pa" <<PA
load-module module-native-protocol-unix auth-anonymous=1 socket=$PM_RUNTIME/pulse.sock
load-module module-null-sink sink_name=pm_speakers sink_properties=device.description=Speakers
load-module module-null-sink sink_name=pm_mic_in sink_properties=device.description=Microphone-feed
load-module module-remap-source source_name=pm_mic master=pm_mic_in.monitor channels=1 source_properties=device.description=Test-Microphone
set-default-sink pm_speakers
set-default-source pm_mic
PA
pulseaudio -n -F "$PM_RUNTIME/pulse.pa" --daemonize=yes --exit-idle-time=-1 --disallow-exit \
  --log-target=file:"$PM_RUNTIME/pulse.log" 2>/dev/null || true
for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.05; done
pactl info >/dev/null
